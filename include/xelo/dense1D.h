// xelo::dense1D: the dense one-dimensional vector of the xelo numeric family.
//
// A vector is a window on a storage block: a handle to the block, the element
// count and the index of the vector's first element in the block. Element i
// of the vector is element (first + i) of the block, and the elements form one
// contiguous run, so data() .. data() + size() may be sorted, searched and
// filled in place.
//
// Every vector owns its block; no two vectors share one. Copies are deep.
// Storage comes from the global operator new (the aligned form only when N
// exceeds __STDCPP_DEFAULT_NEW_ALIGNMENT__), so a caller's replacement of the
// global allocation functions governs it.
//
// Template arguments:
//   T  the element type; trivially copyable (the family uses double and
//      unsigned int).
//   N  the alignment in bytes that the storage block guarantees: a power of
//      two and a multiple of alignof(T). The family uses 8.
//
// Failures: an operation that needs storage it cannot get raises
// std::bad_alloc, or std::length_error when the byte count does not fit in
// size_t. It never leaves a shorter vector behind: after a failed copy() or
// resize() the vector is exactly as it was (strong guarantee). The bool
// results of copy() and resize() are always true when they return.
//
// The instantiations dense1D<double, 8> and dense1D<unsigned int, 8> are
// compiled once, in libxelomath1_x64_54; other instantiations are generated
// from this header where they are used.
#ifndef XELO_DENSE1D_H
#define XELO_DENSE1D_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <xelo/math1_export.h>

namespace xelo {

template <class T, std::size_t N> class dense1D {
  static_assert(std::is_trivially_copyable<T>::value,
                "dense1D holds trivially copyable elements only");
  static_assert(N != 0 && (N & (N - 1)) == 0, "N must be a power of two");
  static_assert(N % alignof(T) == 0, "N must be a multiple of alignof(T)");

public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  /// An empty vector without storage. O(1), allocates nothing.
  dense1D() noexcept = default;

  /// A vector holding the given elements in order. O(n). Raises
  /// std::bad_alloc when storage cannot be had.
  dense1D(std::initializer_list<T> init);

  /// A deep copy of `other`: same count and elements, storage of its own.
  /// O(n). Raises std::bad_alloc when storage cannot be had.
  dense1D(const dense1D& other);

  /// Takes over `other`'s storage; `other` is left empty without storage.
  /// O(1), never raises.
  dense1D(dense1D&& other) noexcept;

  /// Deep copy assignment, as copy(). Strong guarantee.
  dense1D& operator=(const dense1D& other);

  /// Move assignment: releases this vector's storage and takes over
  /// `other`'s; `other` is left empty. O(1), never raises.
  dense1D& operator=(dense1D&& other) noexcept;

  /// Gives up the storage block.
  ~dense1D();

  /// Makes this vector's count and elements equal to `source`'s, in storage
  /// of its own; `source` is only read. Reuses the current block when it is
  /// large enough, otherwise allocates a new one before releasing the old.
  /// Copying a vector onto itself leaves it as it was. O(n).
  /// Returns true; raises std::bad_alloc or std::length_error on failure,
  /// leaving this vector unchanged.
  bool copy(const dense1D& source);

  /// Sets the count to n. Elements below the old count keep their values;
  /// elements beyond it are value-initialised (0 for arithmetic types).
  /// Shrinking keeps the storage. O(n) when the block must grow, else
  /// O(n - old count). Returns true; raises on failure (strong guarantee).
  bool resize(size_type n);

  /// As resize(n), but every element beyond the old count equals `fill`.
  bool resize(size_type n, T fill);

  /// Sets the count to 0 in place; the storage stays for a later resize().
  /// O(1), never raises.
  void clear() noexcept { count_ = 0; }

  /// The element count. O(1).
  size_type size() const noexcept { return count_; }
  /// True when the count is 0. O(1).
  bool empty() const noexcept { return count_ == 0; }
  /// The number of elements the block holds from the first element on.
  size_type capacity() const noexcept { return capacity_ - first_; }
  /// The largest count a vector of T can be asked for.
  static constexpr size_type max_size() noexcept {
    return SIZE_MAX / sizeof(T);
  }

  /// Element i, for i < size(); unchecked. O(1).
  T& operator[](size_type i) noexcept { return block_[first_ + i]; }
  const T& operator[](size_type i) const noexcept { return block_[first_ + i]; }

  /// Pointer to the first element; null for a vector that never had storage.
  T* data() noexcept { return block_ == nullptr ? nullptr : block_ + first_; }
  const T* data() const noexcept {
    return block_ == nullptr ? nullptr : block_ + first_;
  }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + count_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + count_; }

private:
  static T* allocate(size_type n);
  static void deallocate(T* p) noexcept;
  // Gives the vector a block of exactly n elements, keeping the first
  // min(n, count) elements; raises before anything changes.
  void regrow(size_type n);

  T* block_ = nullptr;     // handle to the storage block
  size_type capacity_ = 0; // elements in the block
  size_type count_ = 0;    // element count
  size_type first_ = 0;    // index of element 0 within the block
};

// ---------------------------------------------------------------------------
// Definitions. They are not inline: for the two instantiations declared
// extern below, every caller uses the single copy in libxelomath1_x64_54.

template <class T, std::size_t N> T* dense1D<T, N>::allocate(size_type n) {
  if (n > max_size()) {
    throw std::length_error("xelo::dense1D: element count too large");
  }
  const std::size_t bytes = n * sizeof(T);
  if constexpr (N > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    return static_cast<T*>(::operator new(bytes, std::align_val_t(N)));
  } else {
    return static_cast<T*>(::operator new(bytes));
  }
}

template <class T, std::size_t N>
void dense1D<T, N>::deallocate(T* p) noexcept {
  if (p == nullptr) {
    return;
  }
  if constexpr (N > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(p, std::align_val_t(N));
  } else {
    ::operator delete(p);
  }
}

template <class T, std::size_t N> void dense1D<T, N>::regrow(size_type n) {
  T* fresh = allocate(n);
  const size_type keep = count_ < n ? count_ : n;
  if (keep != 0) {
    std::memcpy(fresh, block_ + first_, keep * sizeof(T));
  }
  deallocate(block_);
  block_ = fresh;
  capacity_ = n;
  first_ = 0;
  count_ = keep;
}

template <class T, std::size_t N>
dense1D<T, N>::dense1D(std::initializer_list<T> init) {
  if (init.size() != 0) {
    block_ = allocate(init.size());
    capacity_ = init.size();
    count_ = init.size();
    std::memcpy(block_, init.begin(), init.size() * sizeof(T));
  }
}

template <class T, std::size_t N> dense1D<T, N>::dense1D(const dense1D& other) {
  copy(other);
}

template <class T, std::size_t N>
dense1D<T, N>::dense1D(dense1D&& other) noexcept
    : block_(other.block_), capacity_(other.capacity_), count_(other.count_),
      first_(other.first_) {
  other.block_ = nullptr;
  other.capacity_ = other.count_ = other.first_ = 0;
}

template <class T, std::size_t N>
dense1D<T, N>& dense1D<T, N>::operator=(const dense1D& other) {
  if (this == &other) {
    return *this;
  }
  copy(other);
  return *this;
}

template <class T, std::size_t N>
dense1D<T, N>& dense1D<T, N>::operator=(dense1D&& other) noexcept {
  if (this != &other) {
    deallocate(block_);
    block_ = other.block_;
    capacity_ = other.capacity_;
    count_ = other.count_;
    first_ = other.first_;
    other.block_ = nullptr;
    other.capacity_ = other.count_ = other.first_ = 0;
  }
  return *this;
}

template <class T, std::size_t N> dense1D<T, N>::~dense1D() {
  deallocate(block_);
}

template <class T, std::size_t N>
bool dense1D<T, N>::copy(const dense1D& source) {
  if (this == &source) {
    return true;
  }
  const size_type n = source.count_;
  if (n > capacity()) {
    // Allocate first: on failure nothing has changed.
    T* fresh = allocate(n);
    deallocate(block_);
    block_ = fresh;
    capacity_ = n;
    first_ = 0;
  }
  if (n != 0) {
    std::memcpy(block_ + first_, source.block_ + source.first_, n * sizeof(T));
  }
  count_ = n;
  return true;
}

template <class T, std::size_t N> bool dense1D<T, N>::resize(size_type n) {
  return resize(n, T());
}

template <class T, std::size_t N>
bool dense1D<T, N>::resize(size_type n, T fill) {
  if (n > capacity()) {
    regrow(n);
  }
  T* p = block_ + first_;
  for (size_type i = count_; i < n; ++i) {
    p[i] = fill;
  }
  count_ = n;
  return true;
}

// The two instantiations the histogram uses live in libxelomath1_x64_54.
extern template class XELO_MATH1_API dense1D<double, 8>;
extern template class XELO_MATH1_API dense1D<unsigned int, 8>;

} // namespace xelo

#endif // XELO_DENSE1D_H

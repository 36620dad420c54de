/*
 * Checks the element values and the storage handling of xelo::dense1D. Many tests note data()
 * before an operation and compare it afterwards: the same address means that the block was reused,
 * a different one that the copy is deep. Requests that cannot be met must raise an exception and
 * leave both the block and the elements as they were.
 */
#include <xelo/dense1D.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

// The sanitizers' allocators end the process on an impossible size instead
// of raising std::bad_alloc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XELO_TEST_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang announces its sanitizers through __has_feature, GCC through the __SANITIZE_ macros tested
// above.
#define XELO_TEST_SANITIZED_ALLOCATOR 1
#endif
#endif
#ifndef XELO_TEST_SANITIZED_ALLOCATOR
#define XELO_TEST_SANITIZED_ALLOCATOR 0
#endif

namespace {

using dvec = xelo::dense1D<double, 8>;
using uvec = xelo::dense1D<unsigned int, 8>;

// The braces pick vector's iterator-pair constructor, since pointers do not convert to double.
std::vector<double> items(const dvec& v) { return {v.begin(), v.end()}; }

TEST(Dense1D, DefaultIsEmptyWithoutStorage) {
  const dvec v;
  EXPECT_EQ(v.size(), 0U);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_EQ(v.begin(), v.end());
}

TEST(Dense1D, InitializerListAndElementAccess) {
  dvec v{3.0, 1.0, 2.0};
  ASSERT_EQ(v.size(), 3U);
  v[1] = 7.0;
  EXPECT_EQ(items(v), (std::vector<double>{3.0, 7.0, 2.0}));
  const dvec& c = v;
  EXPECT_EQ(c[2], 2.0);
  EXPECT_EQ(c.data() + 3, c.end());
}

TEST(Dense1D, CopiesAreDeep) {
  dvec a{1.0, 2.0};
  dvec b(a);
  dvec c;
  c = a;
  dvec d{9.0};
  ASSERT_TRUE(d.copy(a));
  a[0] = 5.0;
  for (const dvec* v : {&b, &c, &d}) {
    EXPECT_EQ(items(*v), (std::vector<double>{1.0, 2.0}));
    EXPECT_NE(v->data(), a.data());
  }
}

TEST(Dense1D, CopyOntoItselfStaysAsItWas) {
  dvec a{1.0, 2.0, 3.0};
  const double* before = a.data();
  ASSERT_TRUE(a.copy(a));
  // Through a reference this is still self-assignment, without the literal a = a that compilers
  // warn about.
  dvec& alias = a;
  a = alias;
  EXPECT_EQ(a.data(), before);
  EXPECT_EQ(items(a), (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(Dense1D, CopyReusesLargeEnoughStorage) {
  dvec big{1, 2, 3, 4, 5};
  const double* block = big.data();
  const dvec small{8, 9};
  ASSERT_TRUE(big.copy(small));
  EXPECT_EQ(big.data(), block);
  EXPECT_EQ(items(big), (std::vector<double>{8, 9}));
  const dvec empty;
  ASSERT_TRUE(big.copy(empty));
  EXPECT_TRUE(big.empty());
}

TEST(Dense1D, ResizeFillsOnlyNewElements) {
  uvec v;
  ASSERT_TRUE(v.resize(3, 7U));
  v[0] = 1;
  // The fill value reaches only indices 3 and 4; the 7s written by the first resize stay.
  ASSERT_TRUE(v.resize(5, 0U));
  EXPECT_EQ((std::vector<unsigned>{v.begin(), v.end()}),
            (std::vector<unsigned>{1, 7, 7, 0, 0}));
  ASSERT_TRUE(v.resize(2));
  EXPECT_EQ(v.size(), 2U);
  dvec d;
  ASSERT_TRUE(d.resize(4));
  EXPECT_EQ(items(d), (std::vector<double>{0, 0, 0, 0}));
}

TEST(Dense1D, ClearKeepsStorage) {
  dvec v{1.0, 2.0, 3.0};
  const double* block = v.data();
  v.clear();
  EXPECT_EQ(v.size(), 0U);
  // Three elements fit the kept block, so the address must not change.
  ASSERT_TRUE(v.resize(3));
  EXPECT_EQ(v.data(), block);
}

TEST(Dense1D, MoveLeavesSourceEmpty) {
  dvec a{1.0, 2.0};
  const double* block = a.data();
  dvec b(std::move(a));
  EXPECT_EQ(b.data(), block);
  EXPECT_TRUE(a.empty()); // NOLINT(bugprone-use-after-move)
  dvec c{4.0};
  c = std::move(b);
  EXPECT_EQ(items(c), (std::vector<double>{1.0, 2.0}));
}

// A request that cannot be met raises and leaves the vector as it was.
TEST(Dense1D, FailedRequestsLeaveTheVectorUnchanged) {
  dvec v{1.0, 2.0};
  const double* block = v.data();
  EXPECT_THROW(v.resize(SIZE_MAX), std::length_error);
  // One element past the limit fails the length check; max_size() itself passes it and fails in
  // the allocator instead.
  EXPECT_THROW(v.resize(dvec::max_size() + 1), std::length_error);
  if (!XELO_TEST_SANITIZED_ALLOCATOR) {
    EXPECT_THROW(v.resize(dvec::max_size()), std::bad_alloc);
  }
  EXPECT_EQ(v.data(), block);
  EXPECT_EQ(items(v), (std::vector<double>{1.0, 2.0}));
  uvec u{5U};
  // The count fits in size_t, but the size in bytes at four bytes per element does not.
  EXPECT_THROW(u.resize(SIZE_MAX / 2, 1U), std::length_error);
  EXPECT_EQ(u.size(), 1U);
  EXPECT_EQ(u[0], 5U);
}

} // namespace

// Reads the VERSIONINFO record of a DLL back through the Windows API and
// checks every value the library promises:
//
//   version_record <dll> <original file name> <file description>
//
// FILEVERSION and PRODUCTVERSION 5,4,1,0; the strings FileVersion "5.4.1.0",
// ProductVersion "5.4", OriginalFilename and FileDescription, read from the
// string table that the Translation entry names. Prints what it found; the
// exit status is the number of values that differ.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring widen(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

int failures = 0;

void expect(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "WRONG", what);
  if (!ok) {
    ++failures;
  }
}

// The string `name` from the table for language/code page `block`, or
// nothing when the record has no such string.
bool query_string(const std::vector<char>& record, const std::wstring& block,
                  const wchar_t* name, std::wstring& out) {
  const std::wstring path = L"\\StringFileInfo\\" + block + L"\\" + name;
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(record.data(), path.c_str(), &value, &length) == 0 ||
      value == nullptr) {
    return false;
  }
  const auto* text = static_cast<const wchar_t*>(value);
  // length counts characters, the terminating NUL included when present.
  out.assign(text, length);
  while (!out.empty() && out.back() == L'\0') {
    out.pop_back();
  }
  return true;
}

void expect_string(const std::vector<char>& record, const std::wstring& block,
                   const wchar_t* name, const std::wstring& want) {
  std::wstring got;
  const bool found = query_string(record, block, name, got);
  std::printf("%ls = \"%ls\"\n", name, found ? got.c_str() : L"(missing)");
  const std::string what = "string " + std::string(name, name + wcslen(name));
  expect(found && got == want, what.c_str());
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: version_record <dll> <original name> <description>\n");
    return 100;
  }
  const std::wstring dll = widen(argv[1]);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &handle);
  if (size == 0) {
    std::fprintf(stderr, "%s: no version record (error %lu)\n", argv[1],
                 GetLastError());
    return 100;
  }
  std::vector<char> record(size);
  if (GetFileVersionInfoW(dll.c_str(), 0, size, record.data()) == 0) {
    std::fprintf(stderr, "%s: GetFileVersionInfoW failed (error %lu)\n",
                 argv[1], GetLastError());
    return 100;
  }

  void* value = nullptr;
  UINT length = 0;
  const bool fixed =
      VerQueryValueW(record.data(), L"\\", &value, &length) != 0 &&
      length >= sizeof(VS_FIXEDFILEINFO);
  expect(fixed, "fixed part present");
  if (fixed) {
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    const auto part = [](DWORD word, int high) {
      return static_cast<unsigned>(high != 0 ? HIWORD(word) : LOWORD(word));
    };
    std::printf(
        "FILEVERSION %u,%u,%u,%u PRODUCTVERSION %u,%u,%u,%u\n",
        part(info->dwFileVersionMS, 1), part(info->dwFileVersionMS, 0),
        part(info->dwFileVersionLS, 1), part(info->dwFileVersionLS, 0),
        part(info->dwProductVersionMS, 1), part(info->dwProductVersionMS, 0),
        part(info->dwProductVersionLS, 1), part(info->dwProductVersionLS, 0));
    expect(info->dwSignature == 0xFEEF04BDUL, "fixed part signature");
    expect(info->dwFileVersionMS == MAKELONG(4, 5) &&
               info->dwFileVersionLS == MAKELONG(0, 1),
           "FILEVERSION 5,4,1,0");
    expect(info->dwProductVersionMS == MAKELONG(4, 5) &&
               info->dwProductVersionLS == MAKELONG(0, 1),
           "PRODUCTVERSION 5,4,1,0");
  }

  // Translation: pairs of (language, code page); the first names the string
  // table.
  const bool translated =
      VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", &value,
                     &length) != 0 &&
      length >= 2 * sizeof(WORD);
  expect(translated, "Translation entry present");
  if (!translated) {
    return failures;
  }
  const auto* pair = static_cast<const WORD*>(value);
  std::printf("Translation 0x%04x, %u\n", pair[0], pair[1]);
  expect(pair[0] == 0x0409 && pair[1] == 1200,
         "Translation 0x0409 (US English), 1200 (Unicode)");
  wchar_t block[9];
  swprintf(block, 9, L"%04x%04x", pair[0], pair[1]);

  expect_string(record, block, L"FileVersion", L"5.4.1.0");
  expect_string(record, block, L"ProductVersion", L"5.4");
  expect_string(record, block, L"OriginalFilename", widen(argv[2]));
  expect_string(record, block, L"FileDescription", widen(argv[3]));
  return failures;
}

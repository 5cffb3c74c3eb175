// printf-style formatting with the Windows conventions, for narrow (UTF-8)
// and wide (UTF-16) output. Each conversion directive is parsed here; numbers are
// converted one directive at a time by the C library, text is converted between
// the two encodings as the directive asks.
#include "types/format.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "types/text.h"

namespace lumi {
namespace {

enum class Size { Default, Char, Short, Long32, Int64, LongDouble, Pointer, Wide };

// One directive as parsed by FormatCore. '-' is kept in `left` and not in `flags`, because a
// negative '*' width sets it too; CFormat puts it back.
struct Directive {
  std::string flags;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  Size size = Size::Default;
  bool left = false;   // '-' given or negative '*' width
};

// Output in the format's own character type.
template <typename CharT>
struct Out;

template <>
struct Out<char> {
  std::string text;
  void Append(std::string_view s) { text.append(s); }
  void AppendAscii(std::string_view s) { text.append(s); }
  void Pad(size_t n) { text.append(n, ' '); }
};

template <>
struct Out<char16_t> {
  std::u16string text;
  void Append(std::u16string_view s) { text.append(s); }
  // Widens char by char, which is right only for ASCII. Other text must go through Convert8 first.
  void AppendAscii(std::string_view s) { text.append(s.begin(), s.end()); }
  void Pad(size_t n) { text.append(n, u' '); }
};

// Cuts `text` to at most `units` code units without splitting a UTF-8
// sequence or a surrogate pair.
size_t CutPoint(std::string_view text, size_t units) {
  if (units >= text.size()) return text.size();
  // Steps back while the first byte to be dropped is a continuation byte. "é" is C3 A9, so a limit
  // of 1 falls on A9 and moves to 0, dropping the whole character.
  size_t cut = units;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}
size_t CutPoint(std::u16string_view text, size_t units) {
  if (units >= text.size()) return text.size();
  size_t cut = units;
  // Moves back only when the cut falls between a high surrogate and its low one.
  if (cut > 0 && text[cut] >= 0xDC00 && text[cut] <= 0xDFFF && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF)
    --cut;
  return cut;
}

// Appends already-converted text with precision cut and width padding.
template <typename CharT>
void AppendPadded(Out<CharT>& out, std::basic_string_view<CharT> text, const Directive& directive, bool apply_precision) {
  // Width and precision count units of the output after conversion: bytes of UTF-8 in narrow
  // output, UTF-16 units in wide. The cut comes before the padding, so a shortened text is still
  // filled to the width.
  if (apply_precision && directive.precision >= 0) text = text.substr(0, CutPoint(text, static_cast<size_t>(directive.precision)));
  const size_t pad = directive.width > 0 && static_cast<size_t>(directive.width) > text.size()
                         ? static_cast<size_t>(directive.width) - text.size()
                         : 0;
  if (!directive.left) out.Pad(pad);
  out.Append(text);
  if (directive.left) out.Pad(pad);
}

// Convert16 takes UTF-16 and Convert8 takes UTF-8; both give the output's own encoding, by a plain
// copy when it is the same. This lets FormatCore handle each text argument without knowing CharT.
template <typename CharT>
std::basic_string<CharT> Convert16(std::u16string_view s);
template <>
std::string Convert16<char>(std::u16string_view s) { return Utf16ToUtf8(s); }
template <>
std::u16string Convert16<char16_t>(std::u16string_view s) { return std::u16string(s); }

template <typename CharT>
std::basic_string<CharT> Convert8(std::string_view s);
template <>
std::string Convert8<char>(std::string_view s) { return std::string(s); }
template <>
std::u16string Convert8<char16_t>(std::string_view s) { return Utf8ToUtf16(s); }

// One numeric conversion through snprintf with a plain C directive.
std::string CFormat(const Directive& directive, const char* length, char conversion, ...) {
  // Rebuilds the directive for the C library: left, width 8, precision 3, "ll" and 'd' give
  // "%-8.3lld". The one variable argument must have exactly the type that `length` and
  // `conversion` name.
  std::string c_format = "%" + directive.flags;
  if (directive.left && directive.flags.find('-') == std::string::npos) c_format += '-';
  if (directive.width >= 0) c_format += std::to_string(directive.width);
  if (directive.precision >= 0) c_format += "." + std::to_string(directive.precision);
  c_format += length;
  c_format += conversion;
  va_list args;
  va_start(args, conversion);
  // The first vsnprintf uses up `args`, so a second pass needs its own copy, made beforehand.
  va_list copy;
  va_copy(copy, args);
  char small[128];
  // The return value is the full length even when the buffer is too small. "%.200d" needs 200
  // characters or more, so it goes through the larger buffer; a negative value gives empty text.
  const int n = std::vsnprintf(small, sizeof small, c_format.c_str(), args);
  va_end(args);
  std::string result;
  if (n < 0) {
    result.clear();
  } else if (static_cast<size_t>(n) < sizeof small) {
    result.assign(small, static_cast<size_t>(n));
  } else {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), c_format.c_str(), copy);
    result.assign(big.data(), static_cast<size_t>(n));
  }
  va_end(copy);
  return result;
}

template <typename CharT>
bool IsDigit(CharT c) {
  return c >= CharT('0') && c <= CharT('9');
}

// Reads a number or '*' (taking an int argument).
template <typename CharT>
int ReadCount(const CharT*& p, va_list* args, bool* from_star) {
  *from_star = false;
  if (*p == CharT('*')) {
    ++p;
    *from_star = true;
    return va_arg(*args, int);
  }
  long long value = 0;
  while (IsDigit(*p)) {
    // Digits beyond the ninth significant one are read but not counted, so the value stays at or
    // below 999999999 and fits an int. No digits at all give 0, which makes "%.f" a precision of
    // 0.
    if (value < 100000000) value = value * 10 + (*p - CharT('0'));
    ++p;
  }
  return static_cast<int>(value);
}

template <typename CharT>
bool Matches(const CharT* p, const char* ascii) {
  // The format's ending NUL is a mismatch too, so the comparison never reads past it.
  for (; *ascii; ++ascii, ++p)
    if (*p != CharT(*ascii)) return false;
  return true;
}

// Copies literal runs and turns each directive into text. Flags, width, precision, size and
// conversion are read in that order, which is also the order in which '*' values and the argument
// itself are taken. The list is passed by pointer so that ReadCount and this function advance the
// same one.
template <typename CharT>
void FormatCore(Out<CharT>& out, const CharT* format, va_list* args) {
  constexpr bool kWide = std::is_same<CharT, char16_t>::value;
  if (!format) return;
  const CharT* p = format;
  while (*p) {
    if (*p != CharT('%')) {
      const CharT* start = p;
      while (*p && *p != CharT('%')) ++p;
      out.Append(std::basic_string_view<CharT>(start, static_cast<size_t>(p - start)));
      continue;
    }
    // Kept so that an unknown conversion can be shown from its '%' on.
    const CharT* directive_start = p;
    ++p;
    if (*p == CharT('%')) {
      out.AppendAscii("%");
      ++p;
      continue;
    }
    Directive directive;
    for (;; ++p) {
      const CharT c = *p;
      if (c == CharT('-')) {
        directive.left = true;
      } else if (c == CharT('+') || c == CharT(' ') || c == CharT('#') || c == CharT('0')) {
        // Flags may come in any order; a repeated one is kept once.
        if (directive.flags.find(static_cast<char>(c)) == std::string::npos) directive.flags += static_cast<char>(c);
      } else {
        break;
      }
    }
    bool star = false;
    if (IsDigit(*p) || *p == CharT('*')) {
      directive.width = ReadCount(p, args, &star);
      // A '*' width of -5 means left-aligned in 5 columns. The lowest int has no positive
      // counterpart, so it becomes 0.
      if (directive.width < 0) {
        directive.left = true;
        directive.width = directive.width == -2147483647 - 1 ? 0 : -directive.width;
      }
    }
    if (*p == CharT('.')) {
      ++p;
      directive.precision = ReadCount(p, args, &star);
      // A negative '*' precision counts as not given.
      if (directive.precision < 0) directive.precision = star ? -1 : 0;
    }
    // Size prefixes: h hh l ll L I I32 I64 w z j t.
    if (Matches(p, "I64")) {
      directive.size = Size::Int64;
      p += 3;
    } else if (Matches(p, "I32")) {
      directive.size = Size::Long32;
      p += 3;
    } else if (*p == CharT('I') || *p == CharT('z') || *p == CharT('j') || *p == CharT('t')) {
      // Integers with these prefixes are later read as 64-bit arguments.
      directive.size = Size::Pointer;
      ++p;
    } else if (Matches(p, "ll")) {
      directive.size = Size::Int64;
      p += 2;
    } else if (Matches(p, "hh")) {
      directive.size = Size::Char;
      p += 2;
    } else if (*p == CharT('h')) {
      directive.size = Size::Short;
      ++p;
    } else if (*p == CharT('l')) {
      directive.size = Size::Long32;
      ++p;
    } else if (*p == CharT('w')) {
      directive.size = Size::Wide;
      ++p;
    } else if (*p == CharT('L')) {
      directive.size = Size::LongDouble;
      ++p;
    }
    const CharT conv = *p;
    // A format that ends inside a directive leaves `p` on the NUL, so the outer loop stops. The
    // unfinished part is printed as written: "100%" gives "100%".
    if (conv) ++p;
    switch (conv) {
      case CharT('d'):
      case CharT('i'): {
        std::string text;
        // Short and char arguments arrive promoted to int, so they are taken as int and then
        // narrowed: 70000 with "%hd" prints 4464. Taking the wrong size would put all later
        // arguments out of step.
        switch (directive.size) {
          case Size::Int64:
          case Size::Pointer:
            text = CFormat(directive, "ll", 'd', va_arg(*args, long long));
            break;
          case Size::Short:
            text = CFormat(directive, "", 'd', static_cast<int>(static_cast<short>(va_arg(*args, int))));
            break;
          case Size::Char:
            text = CFormat(directive, "", 'd', static_cast<int>(static_cast<signed char>(va_arg(*args, int))));
            break;
          default:  // 'l' is the 32-bit Windows LONG
            text = CFormat(directive, "", 'd', va_arg(*args, int));
            break;
        }
        out.AppendAscii(text);
        break;
      }
      case CharT('u'):
      case CharT('x'):
      case CharT('X'):
      case CharT('o'): {
        const char c = static_cast<char>(conv);
        std::string text;
        // Narrowing without a sign: 0x12345 with "%hx" prints 2345. As with 'd', an 'l' prefix
        // reads 32 bits.
        switch (directive.size) {
          case Size::Int64:
          case Size::Pointer:
            text = CFormat(directive, "ll", c, va_arg(*args, unsigned long long));
            break;
          case Size::Short:
            text = CFormat(directive, "", c, static_cast<unsigned>(static_cast<unsigned short>(va_arg(*args, unsigned))));
            break;
          case Size::Char:
            text = CFormat(directive, "", c, static_cast<unsigned>(static_cast<unsigned char>(va_arg(*args, unsigned))));
            break;
          default:
            text = CFormat(directive, "", c, va_arg(*args, unsigned));
            break;
        }
        out.AppendAscii(text);
        break;
      }
      case CharT('e'):
      case CharT('E'):
      case CharT('f'):
      case CharT('F'):
      case CharT('g'):
      case CharT('G'):
      case CharT('a'):
      case CharT('A'): {
        const char c = static_cast<char>(conv);
        // A float argument arrives as a double, so only 'L' changes the type taken.
        if (directive.size == Size::LongDouble)
          out.AppendAscii(CFormat(directive, "L", c, va_arg(*args, long double)));
        else
          out.AppendAscii(CFormat(directive, "", c, va_arg(*args, double)));
        break;
      }
      case CharT('p'): {
        // Pointer-width upper-case hex, zero padded, as Windows prints it.
        Directive hex = directive;
        // Clearing the flags drops '#', so no "0x" appears, while `left` and the width still
        // apply. With 8-byte pointers the precision is 16, and 0x1234 prints as 0000000000001234.
        hex.flags.clear();
        hex.precision = static_cast<int>(2 * sizeof(void*));
        out.AppendAscii(CFormat(hex, "ll", 'X', static_cast<unsigned long long>(
                                                       reinterpret_cast<uintptr_t>(va_arg(*args, void*)))));
        break;
      }
      case CharT('c'):
      case CharT('C'): {
        // %c is the format's own character type, %C the other one; h and
        // l/w force 8-bit and UTF-16.
        bool wide_arg = (conv == CharT('c')) == kWide;
        if (directive.size == Size::Short) wide_arg = false;
        if (directive.size == Size::Long32 || directive.size == Size::Wide) wide_arg = true;
        const int value = va_arg(*args, int);
        std::basic_string<CharT> text;
        if (wide_arg)
          text = Convert16<CharT>(std::u16string(1, static_cast<char16_t>(value)));
        else
          text = Convert8<CharT>(std::string(1, static_cast<char>(value)));
        // Precision is ignored for a single character; width still pads it.
        AppendPadded<CharT>(out, text, directive, false);
        break;
      }
      case CharT('s'):
      case CharT('S'): {
        // Equal truth values mean UTF-16: "%s" in a wide format and "%S" in a narrow one. The
        // prefixes below override this.
        bool wide_arg = (conv == CharT('s')) == kWide;
        if (directive.size == Size::Short) wide_arg = false;
        if (directive.size == Size::Long32 || directive.size == Size::Wide) wide_arg = true;
        std::basic_string<CharT> text;
        if (wide_arg) {
          const char16_t* s = va_arg(*args, const char16_t*);
          // A null pointer prints "(null)", which the precision can cut like other text: "%.3s"
          // gives "(nu".
          text = Convert16<CharT>(s ? std::u16string_view(s) : std::u16string_view(u"(null)"));
        } else {
          const char* s = va_arg(*args, const char*);
          // The argument must end in a NUL even with a precision, since the whole text is measured
          // and converted before AppendPadded cuts it.
          text = Convert8<CharT>(s ? std::string_view(s) : std::string_view("(null)"));
        }
        AppendPadded<CharT>(out, text, directive, true);
        break;
      }
      case CharT('n'):
        // Writing through an argument is never honoured; the argument is
        // still consumed so later ones stay in step.
        (void)va_arg(*args, void*);
        break;
      default:
        // Unknown conversion: shown as written, no argument taken.
        out.Append(std::basic_string_view<CharT>(directive_start, static_cast<size_t>(p - directive_start)));
        break;
    }
  }
}

}  // namespace

std::string FormatAV(const char* format, va_list args) {
  Out<char> out;
  va_list copy;
  // The copy leaves the caller's list where it was. It also gives FormatCore a real va_list to
  // point at: where va_list is an array type, the parameter has decayed to a pointer and its
  // address would have another type.
  va_copy(copy, args);
  FormatCore(out, format, &copy);
  va_end(copy);
  // A member of a local is not moved on return by itself, so the move saves copying the text.
  return std::move(out.text);
}

std::string FormatA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatAV(format, args);
  va_end(args);
  return result;
}

std::u16string FormatWV(const char16_t* format, va_list args) {
  Out<char16_t> out;
  va_list copy;
  va_copy(copy, args);
  FormatCore(out, format, &copy);
  va_end(copy);
  return std::move(out.text);
}

std::u16string FormatW(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string result = FormatWV(format, args);
  va_end(args);
  return result;
}

size_t FormatToBufferAV(char* buffer, size_t capacity, const char* format, va_list args) {
  if (!buffer || capacity == 0) return 0;
  // The text is complete before the copy starts, so arguments may point into `buffer` itself.
  return CopyToField(buffer, capacity, FormatAV(format, args));
}

size_t FormatToBufferA(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t n = FormatToBufferAV(buffer, capacity, format, args);
  va_end(args);
  return n;
}

size_t FormatToBufferWV(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) {
  // With no buffer or no room, nothing is formatted or written, not even a terminator, and the
  // result is 0.
  if (!buffer || capacity == 0) return 0;
  return CopyToField(buffer, capacity, FormatWV(format, args));
}

size_t FormatToBufferW(char16_t* buffer, size_t capacity, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t n = FormatToBufferWV(buffer, capacity, format, args);
  va_end(args);
  return n;
}

}  // namespace lumi

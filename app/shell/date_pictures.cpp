// The date and time picture formatter (see date_pictures.h).
#include "app/shell/date_pictures.h"

namespace {

const char *const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char *const kMonthNames[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};

void AppendAscii(WideString *out, const char *s, size_t maxChars = (size_t)-1) {
  for (size_t i = 0; s[i] && i < maxChars; i++) out->push_back((WideChar)s[i]);
}

void AppendNumber(WideString *out, int value, int minDigits) {
  char buf[16];
  int n = 0;
  unsigned v = value < 0 ? 0u : (unsigned)value;
  do {
    buf[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v && n < 15);
  while (n < minDigits && n < 15) buf[n++] = '0';
  while (n) out->push_back((WideChar)buf[--n]);
}

// 0 = Sunday, from the civil date (a valid Gregorian date is assumed).
int WeekdayOf(const LocalTime &t) {
  int y = t.wYear, m = t.wMonth;
  static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 1 || m > 12) return 0;
  if (m < 3) y -= 1;
  int w = (y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + t.wDay) % 7;
  return w < 0 ? w + 7 : w;
}

// Copies a quoted run starting after the opening quote; returns the index
// after the closing quote (or the end).
size_t CopyQuoted(const WideChar *p, size_t i, WideString *out) {
  while (p[i]) {
    if (p[i] == '\'') {
      if (p[i + 1] == '\'') {  // a doubled quote inside quotes
        out->push_back('\'');
        i += 2;
        continue;
      }
      return i + 1;
    }
    out->push_back(p[i++]);
  }
  return i;
}

template <typename Element>
WideString FormatPicture(const WideChar *picture, const char *letters, Element element) {
  WideString out;
  if (!picture) return out;
  size_t i = 0;
  while (picture[i]) {
    WideChar c = picture[i];
    if (c == '\'') {
      if (picture[i + 1] == '\'') {  // '' outside quotes: one quote
        out.push_back('\'');
        i += 2;
      } else {
        i = CopyQuoted(picture, i + 1, &out);
      }
      continue;
    }
    bool isElement = false;
    for (const char *l = letters; *l; l++)
      if (c == (WideChar)*l) isElement = true;
    if (!isElement) {
      out.push_back(c);
      i++;
      continue;
    }
    int count = 0;
    while (picture[i] == c) {
      count++;
      i++;
    }
    element((char)c, count, &out);
  }
  return out;
}

}  // namespace

WideString FormatDatePicture(const LocalTime &t, const WideChar *picture) {
  return FormatPicture(picture, "dMy", [&](char c, int count, WideString *out) {
    switch (c) {
      case 'd':
        if (count <= 2)
          AppendNumber(out, t.wDay, count);
        else
          AppendAscii(out, kDayNames[WeekdayOf(t)], count == 3 ? 3 : (size_t)-1);
        break;
      case 'M':
        if (count <= 2)
          AppendNumber(out, t.wMonth, count);
        else if (t.wMonth >= 1 && t.wMonth <= 12)
          AppendAscii(out, kMonthNames[t.wMonth - 1], count == 3 ? 3 : (size_t)-1);
        break;
      case 'y':
        if (count <= 2)
          AppendNumber(out, t.wYear % 100, 2);
        else
          AppendNumber(out, t.wYear, 1);
        break;
    }
  });
}

WideString FormatTimePicture(const LocalTime &t, const WideChar *picture) {
  return FormatPicture(picture, "hHmst", [&](char c, int count, WideString *out) {
    int digits = count >= 2 ? 2 : 1;
    switch (c) {
      case 'h': {
        int h = t.wHour % 12;
        AppendNumber(out, h == 0 ? 12 : h, digits);
        break;
      }
      case 'H':
        AppendNumber(out, t.wHour, digits);
        break;
      case 'm':
        AppendNumber(out, t.wMinute, digits);
        break;
      case 's':
        AppendNumber(out, t.wSecond, digits);
        break;
      case 't':
        AppendAscii(out, t.wHour < 12 ? "AM" : "PM", count >= 2 ? 2 : 1);
        break;
    }
  });
}

static bool IsPictureSeparator(WideChar c) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c && !letter && c != '\'';
}

WideString DatePictureWithoutYear(const WideChar *picture) {
  WideString out;
  if (!picture) return out;
  size_t i = 0;
  bool skipSeparators = false;  // a year at the start takes the separators after it
  while (picture[i]) {
    WideChar c = picture[i];
    if (c == '\'') {  // quoted text stays as it is
      size_t end = i + 1;
      while (picture[end] && !(picture[end] == '\'' && picture[end + 1] != '\'')) end += picture[end] == '\'' ? 2 : 1;
      if (picture[end]) end++;
      out.append(picture + i, end - i);
      i = end;
      skipSeparators = false;
      continue;
    }
    if (c == 'y') {
      while (picture[i] == 'y') i++;
      size_t kept = out.size();
      while (kept > 0 && IsPictureSeparator(out[kept - 1])) kept--;
      out.resize(kept);
      skipSeparators = out.empty();
      continue;
    }
    if (skipSeparators && IsPictureSeparator(c)) {
      i++;
      continue;
    }
    skipSeparators = false;
    out.push_back(c);
    i++;
  }
  return out;
}

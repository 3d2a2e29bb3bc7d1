// Date and time pictures: formats a broken-down time with a picture of the
// kind the settings offer ("dd/MM/yyyy", "hh:mm:ss tt", ...), producing what
// the Win32 date and time formatting functions produce for the English (US)
// locale. Every date or time text of the program goes through these, on
// every build, so that a text reads the same natively and under Windows.
//
// Date picture elements: d dd (day), ddd dddd (day name), M MM (month),
// MMM MMMM (month name), y yy (the last two digits of the year, with a
// leading zero), yyyy and longer (the whole year). Time picture elements:
// h hh (12-hour clock, 12 for noon and midnight), H HH (24-hour), m mm, s ss,
// t (A or P), tt (AM or PM). Text between single quotes is taken as it stands
// ('' gives one quote); every other character is copied.
#pragma once

#include "platform/platform.h"

WideString FormatDatePicture(const LocalTime &t, const WideChar *picture);
WideString FormatTimePicture(const LocalTime &t, const WideChar *picture);

// The picture without its year: every run of y is removed with the
// separators (characters other than letters and quotes) before it, or after
// it when it starts the picture. "dd/MM/yyyy" gives "dd/MM". Used where a
// column is too narrow for the whole date.
WideString DatePictureWithoutYear(const WideChar *picture);

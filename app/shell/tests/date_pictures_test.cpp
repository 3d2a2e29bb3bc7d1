// The date and time picture formatter: every picture of the settings and
// the picture elements around them.
#include <gtest/gtest.h>

#include "app/shell/date_pictures.h"
#include "app/shell/settings_state.h"

namespace {

std::string U8(const WideString &s) { return WideToUtf8(s); }

TEST(DatePictures, EverySettingsPicture) {
  const LocalTime t{2007, 3, 5, 0, 4, 9, 0};
  const char *dates[kDatePictureCount] = {"05/03/2007", "03/05/2007", "05/03/07", "03/05/07",
                                          "05-03-2007", "03-05-2007", "05-03-07", "03-05-07"};
  for (int i = 0; i < kDatePictureCount; i++) EXPECT_EQ(U8(FormatDatePicture(t, kDatePictures[i])), dates[i]);
  const char *times[kTimePictureCount] = {"00:04:09", "12:04:09 AM", "00:04", "12:04 AM"};
  for (int i = 0; i < kTimePictureCount; i++) EXPECT_EQ(U8(FormatTimePicture(t, kTimePictures[i])), times[i]);
}

TEST(DatePictures, TwelveHourClock) {
  struct {
    int hour;
    const char *text;
  } rows[] = {{0, "12:30 AM"}, {1, "01:30 AM"}, {11, "11:30 AM"}, {12, "12:30 PM"}, {13, "01:30 PM"}, {23, "11:30 PM"}};
  for (auto &r : rows)
    EXPECT_EQ(U8(FormatTimePicture(LocalTime{2024, 1, 1, r.hour, 30, 0, 0}, WSTR("hh:mm tt"))), r.text);
}

TEST(DatePictures, Elements) {
  const LocalTime t{2024, 9, 1, 7, 5, 3, 0};  // a Sunday
  struct {
    const WideChar *picture;
    bool time;
    const char *text;
  } rows[] = {
      {WSTR("d/M/y"), false, "1/9/24"},
      {WSTR("ddd, MMM dd yyyy"), false, "Sun, Sep 01 2024"},
      {WSTR("dddd d MMMM"), false, "Sunday 1 September"},
      {WSTR("yy"), false, "24"},
      {WSTR("'day' d 'of' MMMM"), false, "day 1 of September"},
      {WSTR("d''M"), false, "1'9"},
      {WSTR("'it''s' d"), false, "it's 1"},
      {WSTR("'open"), false, "open"},                  // an unclosed quote runs to the end
      {WSTR("h:m:s t"), true, "7:5:3 A"},
      {WSTR("H.mm"), true, "7.05"},
      {WSTR("hhh:mmm"), true, "07:05"},               // longer runs read as two letters
      {WSTR("HH 'h'"), true, "07 h"},
      {WSTR(""), true, ""},
  };
  for (auto &r : rows) {
    WideString got = r.time ? FormatTimePicture(t, r.picture) : FormatDatePicture(t, r.picture);
    EXPECT_EQ(U8(got), r.text) << U8(WideString(r.picture));
  }
  EXPECT_EQ(U8(FormatDatePicture(LocalTime{2005, 12, 31, 0, 0, 0, 0}, WSTR("y yy yyyy"))), "05 05 2005");
  EXPECT_EQ(U8(FormatDatePicture(LocalTime{950, 1, 1, 0, 0, 0, 0}, WSTR("yyyy yy"))), "950 50");
}

}  // namespace

TEST(DatePictures, WithoutYear) {
  struct Case {
    const char *picture, *shorter;
  } cases[] = {
      {"dd/MM/yyyy", "dd/MM"},  {"MM-dd-yy", "MM-dd"},   {"yyyy-MM-dd", "MM-dd"},  // a year in front
      {"dd. MMM yyyy", "dd. MMM"}, {"d 'of' MMMM, yyyy", "d 'of' MMMM"},          // quotes stay
      {"dd/MM", "dd/MM"},       {"yyyy", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(WideToUtf8(DatePictureWithoutYear(Utf8ToWide(c.picture).c_str())), c.shorter) << c.picture;
}

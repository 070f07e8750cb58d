// The calendar of the XML value texts: its own copy, so that the texts do
// not move when the expression engine's date routines change their range.
// Day numbers count from 0001-01-01 as day 1 (proleptic Gregorian); times are
// milliseconds since midnight; a date-time is day x 86,400,000 + ms as a
// double. Every routine gives a defined answer for any input.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"

constexpr int32_t kXmlMsPerDay = 86400000;

// Month lengths: row 0 common years, row 1 leap years; entry 0 is unused.
inline constexpr int32_t XmlMonthLengths[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Divisible by 4, and not by 100 unless by 400.
bool XmlIsLeapYear(int32_t year);
// Month and day of a day of the year (1-based). Month lengths are taken off
// while the day exceeds the month's, stopping at December.
void XmlMonthAndDay(int32_t dayOfYear, int32_t year, int32_t* month, int32_t* day);
// Year, month and day of a day number; 0 and negative day numbers give 0, 0, 0.
void XmlDaysToDate(int32_t days, int32_t* year, int32_t* month, int32_t* day);
// Hour, minute and milliseconds of the minute of a time; a time below 0 or
// from 86,400,000 on gives 0, 0, 0.
void XmlSplitTime(int32_t ms, int32_t* hour, int32_t* minute, int32_t* msOfMinute);
// Day number and milliseconds (0..86,399,999) of a date-time. A NaN, or a
// value whose day number does not fit 32 bits, gives day 0 and 0 ms.
void XmlSplitTimeStamp(double value, int32_t* days, int32_t* ms);
// The day plus the lengths of the months before the month (months above 12
// count the whole year).
int32_t XmlDayOfYear(int32_t month, int32_t day, int32_t year);
// The day number of a date: no range checks (0000-00-00 is day -365).
int32_t XmlDateToDays(int32_t month, int32_t day, int32_t year);
// day x 86,400,000 + ms.
double XmlMakeTimeStamp(int32_t days, int32_t ms);
// (hour x 60 + minute) x 60,000 + msOfMinute into *ms; 10058 and nothing
// written when hour > 23, minute > 59 or msOfMinute > 59,999.
DSStatus XmlTimeToMs(uint16_t hour, uint16_t minute, uint16_t msOfMinute, int32_t* ms);

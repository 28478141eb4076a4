/*
 * Turns a fiscal document's date text into a QDateTime with a fixed offset from UTC, or an invalid
 * one when any part of the text does not fit the layout.
 */
#include "fiscaldocument.h"

QDateTime parseFiscalDate(QStringView text)
{
    // YYYY-MM-DD[Thh:mm:ss[.f{1,9}][Z|±hh:mm]], read by hand: a date is read for every document
    // verified.
    auto number = [&](qsizetype at, qsizetype n, int& value) {
        if (at + n > text.size())
            return false;
        value = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            // Compared by value, as QChar's digit test would also accept digits of other scripts.
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    auto is = [&](qsizetype at, char16_t c) { return at < text.size() && text[at] == c; };
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!number(0, 4, year) || !is(4, u'-') || !number(5, 2, month) || !is(7, u'-') ||
        !number(8, 2, day))
        return {};
    qsizetype at = 10;
    // Without a zone the time is taken as UTC-3, so "2024-05-10" alone means midnight at -03:00.
    int offset = -3 * 3600;
    if (at < text.size()) {
        if (!is(10, u'T') || !number(11, 2, hour) || !is(13, u':') || !number(14, 2, minute) ||
            !is(16, u':') || !number(17, 2, second))
            return {};
        at = 19;
        if (is(at, u'.')) {
            const qsizetype start = ++at;
            // The fraction is checked for length and then dropped.
            while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
                ++at;
            if (at == start || at - start > 9)
                return {};
        }
        if (is(at, u'Z')) {
            offset = 0;
            ++at;
        } else if (is(at, u'+') || is(at, u'-')) {
            int hours, minutes;
            if (!number(at + 1, 2, hours) || !is(at + 3, u':') || !number(at + 4, 2, minutes) ||
                hours > 14 || minutes > 59)
                return {};
            // "-03:30" gives -(3 * 3600 + 30 * 60) = -12600 seconds.
            offset = (text[at] == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
            at += 6;
        }
        // Anything left over makes the whole text invalid.
        if (at != text.size())
            return {};
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The digits alone let "2024-02-30" or hour 24 through; Qt's own checks refuse them here.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

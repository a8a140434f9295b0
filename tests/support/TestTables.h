#pragma once

#include <QTest>

#include <array>
#include <cstddef>

// Steps of a _data() function that many tables share.

// One behaviour reached two ways: a bool column, a row named for each way.
inline void twoWays(const char *column, const char *whenFalse, const char *whenTrue)
{
    QTest::addColumn<bool>(column);
    QTest::newRow(whenFalse) << false;
    QTest::newRow(whenTrue) << true;
}

// A wide table's columns in one statement, the types in order of the names:
//     addColumns<QString, int>({"message", "code"});
template <typename... T> void addColumns(const std::array<const char *, sizeof...(T)> &names)
{
    std::size_t i = 0;
    (QTest::addColumn<T>(names[i++]), ...);
}

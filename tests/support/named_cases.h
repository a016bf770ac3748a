// gtest shows a test parameter it has no printer for as its bytes ("152-byte object <30-73 F3 ...>")
// in the test list and in every failure message. A table's case record that carries a `name`
// prints that name instead once the table's file says `using korvtest::PrintTo;` in the
// namespace of its case type (gtest finds the printer by argument-dependent lookup).
#ifndef KORV_TESTS_SUPPORT_NAMED_CASES_H
#define KORV_TESTS_SUPPORT_NAMED_CASES_H

#include <ostream>

namespace korvtest {

template <class Case>
auto PrintTo(const Case &c, std::ostream *os) -> decltype(void(*os << c.name))
{
    *os << c.name;
}

} // namespace korvtest

#endif

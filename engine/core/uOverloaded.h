// The overload set of lambdas that std::visit takes: TOverloaded{[](int) {...}, [](bool) {...}}.
#pragma once

namespace qm {

template <class... F> struct TOverloaded : F... { using F::operator()...; };
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... F> TOverloaded(F...) -> TOverloaded<F...>;

} // namespace qm

// Cost of parsing one typed pattern of hostile shape, up to the 1 MiB that a
// request line can carry. Patterns are parsed under the store lock, so every
// client waits while one is converted: each shape must stay within
// milliseconds at 1 MiB, and grow no worse than linearly.
//
// Run from the repository root:
//   cmake --preset default && cmake --build --preset default --target quellin_core_bench
//   build/default/quellin-core/quellin_core_bench --benchmark_filter=ParsePattern
// "per_byte" is the time per input byte.
#include <benchmark/benchmark.h>

#include <string>

#include "quellin-core/pattern.h"

namespace quellin {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// The pattern: `prefix`, then `unit` repeated to fill `bytes`, then ".com".
void parse_shape(benchmark::State& state, std::string prefix, std::string_view unit) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::string text = prefix.size() < bytes ? prefix + repeat(unit, (bytes - prefix.size()) / unit.size()) : prefix;
  text += ".com";
  for (auto _ : state) benchmark::DoNotOptimize(parse_pattern(text));
  state.SetComplexityN(static_cast<benchmark::IterationCount>(text.size()));
  state.counters["per_byte"] = benchmark::Counter(static_cast<double>(text.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void shape_args(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(8)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

const std::string kU = "\xc3\xbc";  // "ü"

// Many short non-ASCII labels, each its own "xn--" conversion.
BENCHMARK_CAPTURE(parse_shape, non_ascii_labels, "", kU + ".")->Apply(shape_args);
// The same with the three other dot forms: ideographic, fullwidth, halfwidth.
BENCHMARK_CAPTURE(parse_shape, other_dots, "", kU + "\xe3\x80\x82" + kU + "\xef\xbc\x8e" + kU + "\xef\xbd\xa1")
    ->Apply(shape_args);
// The most labels that may still fit, then one long non-ASCII label: the
// worst that the conversion still sees.
BENCHMARK_CAPTURE(parse_shape, most_labels_then_a_long_one, repeat(kU + ".", 252), kU)->Apply(shape_args);
// Dot forms that the conversion refuses rather than separates by (small
// full stop; "1." in one character).
BENCHMARK_CAPTURE(parse_shape, small_full_stops, "", kU + "\xef\xb9\x92")->Apply(shape_args);
BENCHMARK_CAPTURE(parse_shape, digit_full_stops, "", kU + "\xe2\x92\x88")->Apply(shape_args);
// Labels of ignorable characters only (soft hyphens), which vanish in the mapping.
BENCHMARK_CAPTURE(parse_shape, ignorable_labels, "", "\xc2\xad\xc2\xad.")->Apply(shape_args);
// Ignorable characters with one letter among them.
BENCHMARK_CAPTURE(parse_shape, mostly_ignorable, "", "a\xc2\xad\xc2\xad\xc2\xad")->Apply(shape_args);
// One long label: non-ASCII, mixed and ASCII.
BENCHMARK_CAPTURE(parse_shape, long_non_ascii_label, "", kU)->Apply(shape_args);
BENCHMARK_CAPTURE(parse_shape, long_mixed_label, "", kU + "a")->Apply(shape_args);
BENCHMARK_CAPTURE(parse_shape, long_ascii_label, "", "a")->Apply(shape_args);
// Many short ASCII labels.
BENCHMARK_CAPTURE(parse_shape, ascii_labels, "", "a.")->Apply(shape_args);

}  // namespace
}  // namespace quellin

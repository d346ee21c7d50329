// Cost of the settings file at start: parsing a file of N values and a whole
// LoadSettings over it, for growing N. The time per value should stay flat
// (the fitted complexity O(N)); a file of 20,000 values (about 320 KB) once
// took seconds.
#include <benchmark/benchmark.h>

#include <string>

#include "core/capture_settings.h"
#include "store/reg_file.h"
#include "store/settings_store.h"

namespace vtrl::bench {
namespace {

// N values of about 16 bytes each in the program's own section, in mixed case
// as a hand-edited file might have them, the nine settings last.
std::string FileOfValues(std::int64_t count) {
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Morvane\\vtrl\\Env]\n";
    for (std::int64_t i = 0; i < count; ++i) text += "\"Val" + std::to_string(i) + "\"=\"" + std::to_string(i % 997) + "\"\n";
    for (const SettingRule* rule : kSettingsTable) text += std::string("\"") + rule->name + "\"=\"1\"\n";
    return text;
}

class MemoryStorage : public RegFileStorage {
public:
    explicit MemoryStorage(const std::string& text) : text_(text) {}
    std::string Path() const override { return "vtrl.reg"; }
    RegFileRead Read() override { return RegFileRead{RegFileRead::Outcome::Whole, text_, ""}; }
    bool Replace(const std::string&, std::string&) override { return true; }
    std::optional<std::string> KeepUnreadable(const std::string&) override { return std::string("vtrl.reg.bad"); }

private:
    const std::string& text_;
};

void ParseValues(benchmark::State& state) {
    const std::string text = FileOfValues(state.range(0));
    for (auto _ : state) {
        RegFileParse parsed = ParseRegFile(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetComplexityN(state.range(0));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}

void LoadValues(benchmark::State& state) {
    const std::string text = FileOfValues(state.range(0));
    for (auto _ : state) {
        MemoryStorage storage(text);
        FileRegistry registry(storage);
        CaptureSettings settings;
        LoadSettings(settings, registry);
        benchmark::DoNotOptimize(settings);
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(ParseValues)->Name("reg_file_parse")->RangeMultiplier(4)->Range(1250, 20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(LoadValues)->Name("reg_file_load")->RangeMultiplier(4)->Range(1250, 20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
}  // namespace vtrl::bench

// Cost of saving a capture: SaveImageFile as BMP and as JPEG against the least
// work that produces the same file (one write; a bare libjpeg encode and one
// write), and the heap a JPEG save needs on top of the image.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bench/bench_support.h"
#include "bench/heap_tracker.h"
#include "core/bmp_format.h"
#include "core/capture_settings.h"
#include "core/file_output.h"
#include "core/image.h"

#ifndef JCS_EXTENSIONS
#error "the bare encode reads blue-green-red rows and needs libjpeg-turbo's JCS_EXT_BGR"
#endif

namespace vtrl::bench {
namespace {

// Shared by SettingsFor and the bare encode: both sides of the JPEG ratio must encode at the same
// quality, or the ratio compares different work.
constexpr int kQuality = 75;
constexpr int kRepetitions = 7;
// With seven repetitions this gives each benchmark about 2.1 s of measured time, so roughly 25 s
// for the twelve that main registers.
constexpr double kMinTimeSeconds = 0.3;

struct Size {
    int width, height;
    // The text, such as "1920x1080", ends the benchmark names that main registers, and
    // PrintSummary builds the same names to look the results up.
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
// At 1366 pixels a 24-bit BMP row holds 4098 bytes and is padded to 4100, while the other two
// widths need no padding.
const Size kSizes[] = {{1366, 768}, {1920, 1080}, {3840, 2160}};

// Serves both as the expected length of the saved file and as the byte count behind the BMP
// throughput figure.
std::size_t BmpFileSize(const Image& image) {
    return kBmpFileHeaderSize + kBmpInfoHeaderSize + image.BitsSize();
}

CaptureSettings SettingsFor(const std::string& folder, const std::string& name, bool jpeg) {
    CaptureSettings settings;
    settings.Folder = folder;
    settings.Name = name;
    settings.Num = 0;
    settings.Jpeg = jpeg;
    settings.Rate = kQuality;
    return settings;
}

// The path SaveImageFile writes for these settings.
std::string SavedPath(const CaptureSettings& settings) {
    // Num is part of the name, so callers put it back to 0 before asking for the path of the file
    // they have just saved.
    return PosixPath(ComposePath(PosixFileSystem().Paths(), settings.Folder, settings.Name, settings.Num, settings.Jpeg ? ".jpg" : ".bmp"));
}

// --- the benchmarks -------------------------------------------------------

void SaveBmp(benchmark::State& state, const Image& image, const std::string& folder, const std::string& name) {
    PosixFileSystem files;
    CaptureSettings settings = SettingsFor(folder, name, false);
    SaveImageFile(image, settings, files);  // warm-up: file exists, caches filled, like later rounds
    for (auto _ : state) {
        settings.Num = 0;  // same file every time
        SaveImageFile(image, settings, files);
    }
    settings.Num = 0;
    // Checked once after the loop, so the file seen is the one from the last save. An error set
    // here makes NoResult true for the run, which keeps it out of the summary tables.
    if (FileSize(SavedPath(settings)) != BmpFileSize(image)) state.SkipWithError("BMP file has the wrong size");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(BmpFileSize(image)));
}

void RawWrite(benchmark::State& state, const Image& image, const std::string& path) {
    // The BMP file's bytes, so the file system sees exactly the same content.
    std::vector<std::uint8_t> bytes = BmpHeaders(image);
    // Headers and pixels are joined before the loop starts, so the timed part is the write alone
    // and not the copying.
    bytes.insert(bytes.end(), image.Bits(), image.Bits() + image.BitsSize());
    WriteFileOnce(path, bytes.data(), bytes.size());  // warm-up
    for (auto _ : state) {
        if (!WriteFileOnce(path, bytes.data(), bytes.size())) {
            state.SkipWithError("write fell short");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// Bytes per second here and for the bare encode count the pixels read, not the
// (much smaller) file.
void SaveJpeg(benchmark::State& state, const Image& image, const std::string& folder, const std::string& name) {
    PosixFileSystem files;
    CaptureSettings settings = SettingsFor(folder, name, true);
    SaveImageFile(image, settings, files);  // warm-up
    for (auto _ : state) {
        settings.Num = 0;
        SaveImageFile(image, settings, files);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.BitsSize()));

    // One more save, untimed, with every allocation counted.
    settings.Num = 0;
    // Tracking covers this one call only. The file system object and the settings exist already,
    // and the path and file size are worked out after tracking ends, so their allocations do not
    // enter the peak.
    BeginHeapTracking();
    SaveImageFile(image, settings, files);
    const HeapStats heap = EndHeapTracking();
    // After an overflow the peak would be too low and could pass the allowance wrongly, so the run
    // is reported as an error instead.
    if (heap.overflowed) state.SkipWithError("heap tracker ran out of slots");

    settings.Num = 0;
    const std::size_t encoded = FileSize(SavedPath(settings));
    // Room for one 24-bit copy of the picture plus the finished file. For 1920x1080 the rows take
    // 5760 bytes each, 6,220,800 in total, and the encoded size comes on top. A heap_ratio of at
    // most 1 meets the allowance.
    const double allowance = static_cast<double>(Image::StrideFor(image.Width(), 24) * static_cast<std::size_t>(image.Height()) + encoded);
    state.counters["jpeg_bytes"] = static_cast<double>(encoded);
    state.counters["heap_peak"] = static_cast<double>(heap.peakBytes);
    state.counters["heap_allow"] = allowance;
    state.counters["heap_ratio"] = static_cast<double>(heap.peakBytes) / allowance;
    state.counters["heap_allocs"] = static_cast<double>(heap.allocations);
}

// libjpeg with the settings SaveImageFile uses, into its own memory
// destination, then one write. Returns the encoded size, 0 if the write failed.
std::size_t BareEncodeAndWrite(const Image& image, const std::string& path) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);  // an encoder error ends the program
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the output itself and enlarges it as needed.
    // Both variables hold the final values only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);

    cinfo.image_width = static_cast<JDIMENSION>(image.Width());
    cinfo.image_height = static_cast<JDIMENSION>(image.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    // Needs in_color_space to be set already, and it resets the DCT method and the quantization
    // tables, so the two choices that follow must stay after it.
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg only reads the input rows, but its interface takes non-const pointers, hence the
        // cast. jpeg_write_scanlines advances next_scanline, which is what ends this loop.
        JSAMPROW row = const_cast<JSAMPROW>(image.Row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    const bool written = WriteFileOnce(path, buffer, size);
    std::free(buffer);  // jpeg_mem_dest's buffer comes from malloc
    // A finished JPEG stream is never empty, so 0 is free to mean a failed write.
    return written ? static_cast<std::size_t>(size) : 0;
}

// The baseline for SaveJpeg. It keeps the size from the latest round, so jpeg_bytes can be set
// beside the size that the program's own save produced.
void BareEncode(benchmark::State& state, const Image& image, const std::string& path) {
    std::size_t encoded = BareEncodeAndWrite(image, path);  // warm-up
    for (auto _ : state) {
        encoded = BareEncodeAndWrite(image, path);
        if (encoded == 0) {
            state.SkipWithError("write fell short");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.BitsSize()));
    state.counters["jpeg_bytes"] = static_cast<double>(encoded);
}

// --- the summary ----------------------------------------------------------

// A run that gave no time: Benchmark 1.8 replaced the run's error_occurred
// with skipped (an error or a skip); both are served.
template <typename R>
auto NoResult(const R& run, int) -> decltype(static_cast<bool>(run.skipped)) {
    // Calls pass the int 0, so this overload wins whenever Run has a member called skipped. Where
    // it has none, the return type cannot be formed, the overload drops out and the one taking
    // long is used.
    return static_cast<bool>(run.skipped);
}
template <typename R>
bool NoResult(const R& run, long) {
    return run.error_occurred;
}

// Shows the usual console output and keeps each benchmark's median and
// minimum real time and its counters for the tables printed at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    // The library calls this as results come in. Results are filed under the registered name,
    // without the suffixes for repetitions or minimum time, so that PrintSummary can find them as
    // "bmp_save/1366x768". Times are in milliseconds because Configure sets that unit.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (NoResult(run, 0)) continue;
            Result& result = results_[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration && !result.aggregated) {
                // Only seen if Configure() stops asking for repetitions.
                result.median = result.min = run.GetAdjustedRealTime();
                result.counters = run.counters;
                result.present = true;
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // The median aggregate also supplies the counters, which the library aggregates in
                // the same way as the times. Setting aggregated stops a later single run from
                // replacing these values.
                result.median = run.GetAdjustedRealTime();
                result.counters = run.counters;
                result.aggregated = true;
                result.present = true;
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                // Does not set present: a minimum without a median is not enough for a table row.
                result.min = run.GetAdjustedRealTime();
            }
        }
        // Passes on all runs, including the failed ones skipped above, so that their error
        // messages still reach the console.
        ConsoleReporter::ReportRuns(runs);
    }

    // Call it after the benchmarks have run. A benchmark that was filtered out or failed shows as
    // "n/a" and does not stop the other rows.
    void PrintSummary() const {
        std::printf("\nReal time in ms, median / minimum of %d repetitions. Bytes per second above count\n"
                    "file bytes for BMP and raw write, image bytes for the JPEG rows.\n\n",
                    kRepetitions);
        std::printf("%-10s %17s %17s %17s %17s %10s %10s\n", "size", "bmp save", "raw write", "jpeg save", "bare encode",
                    "jpeg bytes", "bare bytes");
        for (const Size& size : kSizes) {
            const std::string n = size.Name();
            std::printf("%-10s %17s %17s %17s %17s %10s %10s\n", n.c_str(), Time("bmp_save/" + n).c_str(),
                        Time("raw_write/" + n).c_str(), Time("jpeg_save/" + n).c_str(), Time("bare_encode/" + n).c_str(),
                        Counter("jpeg_save/" + n, "jpeg_bytes", "%.0f").c_str(),
                        Counter("bare_encode/" + n, "jpeg_bytes", "%.0f").c_str());
        }

        std::printf("\n%-10s %-6s %-30s %8s %8s %8s  %s\n", "size", "format", "ratio", "median", "min", "goal", "result");
        for (const Size& size : kSizes) {
            const std::string n = size.Name();
            PrintRatio(n, "JPEG", "save / (bare encode + write)", "jpeg_save/" + n, "bare_encode/" + n, 1.10);
            PrintRatio(n, "BMP", "save / raw write", "bmp_save/" + n, "raw_write/" + n, 1.50);
        }

        std::printf("\nPeak extra heap during one JPEG save; allowance = one 24-bit copy of the image + encoded bytes.\n\n");
        std::printf("%-10s %14s %14s %8s %8s %s\n", "size", "peak bytes", "allowance", "ratio", "allocs", "result");
        for (const Size& size : kSizes) {
            const std::string n = size.Name(), key = "jpeg_save/" + n;
            const double* peak = Find(key, "heap_peak");
            const double* allow = Find(key, "heap_allow");
            // The verdict needs both counters; if either is absent the row says "n/a" rather than
            // passing.
            const char* verdict = peak && allow ? (*peak <= *allow ? "ok" : "NOT OK") : "n/a";
            std::printf("%-10s %14s %14s %8s %8s %s\n", n.c_str(), Counter(key, "heap_peak", "%.0f").c_str(),
                        Counter(key, "heap_allow", "%.0f").c_str(), Counter(key, "heap_ratio", "%.3f").c_str(),
                        Counter(key, "heap_allocs", "%.0f").c_str(), verdict);
        }
    }

private:
    struct Result {
        bool present = false;
        bool aggregated = false;
        double median = 0;  // real time, ms
        double min = 0;     // the repetition least disturbed by other load on the machine
        benchmark::UserCounters counters;
    };

    // An entry can exist without usable figures, because ReportRuns creates it before looking at
    // the kind of run. Such an entry is treated like a missing one.
    const Result* Get(const std::string& name) const {
        const auto it = results_.find(name);
        return it != results_.end() && it->second.present ? &it->second : nullptr;
    }

    const double* Find(const std::string& name, const std::string& counter) const {
        const Result* result = Get(name);
        if (!result) return nullptr;
        const auto it = result->counters.find(counter);
        return it != result->counters.end() ? &it->second.value : nullptr;
    }

    // The format must hold exactly one conversion for a double. Longer text would be cut to 63
    // characters.
    static std::string Format(const char* format, double value) {
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        return text;
    }

    std::string Time(const std::string& name) const {
        const Result* result = Get(name);
        return result ? Format("%.3f", result->median) + " / " + Format("%.3f", result->min) : "n/a";
    }

    std::string Counter(const std::string& name, const std::string& counter, const char* format) const {
        const double* value = Find(name, counter);
        return value ? Format(format, *value) : "n/a";
    }

    // Judged on the medians and on the minimums: "noisy" when they disagree,
    // which means other load on the machine decided the outcome.
    void PrintRatio(const std::string& size, const char* format, const char* what, const std::string& measured,
                    const std::string& baseline, double goal) const {
        const Result* a = Get(measured);
        const Result* b = Get(baseline);
        // A zero baseline would make the division meaningless, and min stays 0 when no minimum was
        // delivered.
        if (!a || !b || b->median <= 0 || b->min <= 0) {
            std::printf("%-10s %-6s %-30s %8s %8s   <=%.2f  n/a\n", size.c_str(), format, what, "n/a", "n/a", goal);
            return;
        }
        const double byMedian = a->median / b->median, byMin = a->min / b->min;
        // With a goal of 1.10, a median ratio of 1.05 and a minimum ratio of 1.20 give "noisy";
        // 1.05 and 1.08 give "ok".
        const char* verdict = byMedian <= goal && byMin <= goal ? "ok" : byMedian > goal && byMin > goal ? "NOT OK" : "noisy";
        std::printf("%-10s %-6s %-30s %8.3f %8.3f   <=%.2f  %s\n", size.c_str(), format, what, byMedian, byMin, goal,
                    verdict);
    }

    std::map<std::string, Result> results_;
};

// The figures are only worth something if operator new (plain and aligned)
// reaches the replaced allocator.
bool TrackerSeesOperatorNew() {
    // Nothing else may allocate up to EndHeapTracking, since exactly two blocks are expected. The
    // first is gone before the second comes, so the peak need only reach 1000, and zero live bytes
    // prove that the deletes are seen too.
    BeginHeapTracking();
    void* plain = ::operator new(1000);
    // Without this the compiler may remove the new and delete pair altogether, and the check would
    // fail for no good reason.
    benchmark::DoNotOptimize(plain);
    ::operator delete(plain);
    void* aligned = ::operator new(1000, std::align_val_t{64});
    benchmark::DoNotOptimize(aligned);
    ::operator delete(aligned, std::align_val_t{64});
    const HeapStats stats = EndHeapTracking();
    return stats.allocations == 2 && stats.peakBytes >= 1000 && stats.liveBytes == 0;
}

// Wall time is used because a save also waits on the file system, which CPU time would miss. The
// statistic's name "min" must match the text that ReportRuns compares with.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* b) {
    return b->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTimeSeconds)
        ->Repetitions(kRepetitions)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

}  // namespace
}  // namespace vtrl::bench

int main(int argc, char** argv) {
    using namespace vtrl::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Runs before any picture is made, so a build whose heap figures would be wrong stops at once
    // with exit code 1.
    if (!TrackerSeesOperatorNew()) {
        std::fprintf(stderr, "vtrl_bench: operator new does not reach the replaced malloc; heap figures would be wrong\n");
        return 1;
    }

    const ScratchFolder folder;
    // The benchmarks hold references to these images, so the vector must outlive
    // RunSpecifiedBenchmarks. Because it stores pointers, its growth moves no image and the
    // earlier references stay valid.
    std::vector<std::unique_ptr<vtrl::Image>> pictures;
    for (const Size& size : kSizes) {
        pictures.push_back(std::make_unique<vtrl::Image>(MakeScreenPicture(size.width, size.height)));
        const vtrl::Image& image = *pictures.back();
        const std::string n = size.Name(), dir = folder.Path();
        // std::cref keeps the registration from copying the whole picture. Each benchmark and size
        // writes under its own name, so no run overwrites the file that another one checks.
        Configure(benchmark::RegisterBenchmark(("bmp_save/" + n).c_str(), SaveBmp, std::cref(image), dir, "bmp_" + n + "_"));
        Configure(benchmark::RegisterBenchmark(("raw_write/" + n).c_str(), RawWrite, std::cref(image), dir + "/raw_" + n + ".bmp"));
        Configure(benchmark::RegisterBenchmark(("jpeg_save/" + n).c_str(), SaveJpeg, std::cref(image), dir, "jpeg_" + n + "_"));
        Configure(benchmark::RegisterBenchmark(("bare_encode/" + n).c_str(), BareEncode, std::cref(image), dir + "/bare_" + n + ".jpg"));
    }

    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    // Fills the reporter's results; the summary has nothing to print before this returns.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}

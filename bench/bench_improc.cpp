// bench_improc.cpp - the image operations and raw Netpbm files, timed in one
// run against their peers on the same data, at 640 x 480 and 2592 x 1944:
//   - each operation against OpenCV's single-threaded equivalent (when built
//     with OpenCV, see improc.cmake) and against the memory floor: a memcpy
//     that moves as many bytes as the operation reads and writes together
//     (memcpy of (read + written) / 2 bytes);
//   - IPReadFile / IPWriteFile on raw PPM and PGM against cv::imread /
//     cv::imwrite of the same files and against fopen + fread / fwrite +
//     fclose of the same bytes.
// At the end a table of the ratios. Targets: operations <= 1.0 x OpenCV and
// <= 2.0 x the floor; files <= 1.5 x stdio.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef TALVIK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "improc.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One image size. The code goes to IPSetSize and is also the key in BuffersFor; width and height
// size the buffers and the OpenCV views. The code must stand for the same width and height in
// improc, because the IP functions are given bare pointers and no dimensions. The label becomes
// part of benchmark names and file names.
struct SizeCase {
    int code;
    int width, height;
    const char* label;
};
// The benchmark lambdas hold references to these elements and run after Register has returned,
// which works because the array has static storage. The codes must differ, or two sizes would
// share one set of buffers.
constexpr SizeCase SIZES[] = {{2, 640, 480, "640x480"}, {5, 2592, 1944, "2592x1944"}};

// Inputs and outputs, each large enough for a colour image of the size.
struct Buffers {
    // A grey operation uses only the first third of a buffer, one byte per pixel. The planes of
    // Col2HSI go to out1, out2 and out3.
    Bytes in1, in2, out1, out2, out3;
    explicit Buffers(std::size_t pixels)
        : in1(3 * pixels), in2(3 * pixels), out1(3 * pixels), out2(3 * pixels), out3(3 * pixels)
    {
        // A fixed seed, so that every run of the program works on the same pixels.
        std::mt19937 gen(42);
        for (auto& b : in1) b = static_cast<unsigned char>(gen());
        // An overlay that is half black, in runs.
        for (std::size_t i = 0; i < pixels; ++i) {
            // Runs of 37 pixels: 0 to 36 are black, 37 to 73 are not, 74 to 110 are black again.
            // 37 does not divide either width, so the runs shift from row to row.
            bool black = (i / 37) % 2 == 0;
            // The | 1 makes each channel odd and so never 0; a pixel in a coloured run can't turn
            // out black by chance.
            for (int k = 0; k < 3; ++k) in2[3 * i + k] = black ? 0 : static_cast<unsigned char>(gen() | 1);
        }
    }
};

// Builds the buffers of a size at the first call and hands out the same ones afterwards. main
// calls it for each size before the benchmarks run, so the filling is never timed. A std::map
// keeps its elements in place, so a reference stays good when the other size is added.
Buffers& BuffersFor(const SizeCase& s)
{
    static std::map<int, Buffers> all;
    auto it = all.find(s.code);
    if (it == all.end()) it = all.emplace(s.code, Buffers(static_cast<std::size_t>(s.width) * s.height)).first;
    return it->second;
}

// One operation and its peer. The two counts are bytes per pixel and set the size of the memory
// floor, so they must match what the operation really touches: Overlay reads two colour images (6)
// and writes one (3). The functions are plain pointers, so the lambdas in OPS can't capture
// anything.
struct Op {
    const char* name;
    int readPerPixel, writtenPerPixel;
    void (*ours)(Buffers&);
#ifdef TALVIK_HAVE_OPENCV
    void (*opencv)(Buffers&, int w, int h);
#endif
};

#ifdef TALVIK_HAVE_OPENCV
// A view of the buffer, not a copy: the Mat doesn't own the bytes. As an output it keeps pointing
// at the buffer only while the OpenCV function produces the same size and type; otherwise OpenCV
// would allocate new memory for the result.
cv::Mat Grey(Bytes& b, int w, int h)
{
    return cv::Mat(h, w, CV_8UC1, b.data());
}
cv::Mat Colour(Bytes& b, int w, int h)
{
    return cv::Mat(h, w, CV_8UC3, b.data());
}
#endif

const Op OPS[] = {
    {"Sobel", 1, 1, [](Buffers& b) { IPSobel(b.in1.data(), b.out1.data()); },
#ifdef TALVIK_HAVE_OPENCV
     // The usual gradient magnitude: two 16-bit Sobel passes, their absolute values, the mean.
     [](Buffers& b, int w, int h) {
         // Kept between calls, so that the intermediate images are allocated in the first
         // iteration only and later ones time the arithmetic alone.
         thread_local cv::Mat gx, gy, ax, ay;
         cv::Mat in = Grey(b.in1, w, h), out = Grey(b.out1, w, h);
         // 16 bits signed, because a 3 x 3 Sobel sum of bytes runs from -1020 to 1020 (4 x 255);
         // an 8-bit result would lose the negative half.
         cv::Sobel(in, gx, CV_16S, 1, 0, 3);
         cv::Sobel(in, gy, CV_16S, 0, 1, 3);
         cv::convertScaleAbs(gx, ax);
         cv::convertScaleAbs(gy, ay);
         cv::addWeighted(ax, 0.5, ay, 0.5, 0, out);
     }
#endif
    },
    {"Laplace", 1, 1, [](Buffers& b) { IPLaplace(b.in1.data(), b.out1.data()); },
#ifdef TALVIK_HAVE_OPENCV
     // The same 4-neighbour kernel, then |v| saturated to a byte.
     [](Buffers& b, int w, int h) {
         thread_local cv::Mat lap;
         cv::Mat out = Grey(b.out1, w, h);
         cv::Laplacian(Grey(b.in1, w, h), lap, CV_16S, 1);
         cv::convertScaleAbs(lap, out);
     }
#endif
    },
    {"Col2Gray", 3, 1, [](Buffers& b) { IPCol2Gray(b.in1.data(), b.out1.data()); },
#ifdef TALVIK_HAVE_OPENCV
     [](Buffers& b, int w, int h) {
         cv::Mat out = Grey(b.out1, w, h);
         cv::cvtColor(Colour(b.in1, w, h), out, cv::COLOR_RGB2GRAY);
     }
#endif
    },
    {"Col2HSI", 3, 3, [](Buffers& b) { IPCol2HSI(b.in1.data(), b.out1.data(), b.out2.data(), b.out3.data()); },
#ifdef TALVIK_HAVE_OPENCV
     [](Buffers& b, int w, int h) {
         // One interleaved image where IPCol2HSI fills three planes, but the same three bytes
         // written per pixel. HSV is a near relative of HSI, not the same formula, so the two are
         // compared in time and not in result.
         cv::Mat out = Colour(b.out1, w, h);
         cv::cvtColor(Colour(b.in1, w, h), out, cv::COLOR_RGB2HSV_FULL);
     }
#endif
    },
    {"Overlay", 6, 3, [](Buffers& b) { IPOverlay(b.in1.data(), b.in2.data(), b.out1.data()); },
#ifdef TALVIK_HAVE_OPENCV
     // The overlay where it is not black, the base where it is.
     [](Buffers& b, int w, int h) {
         thread_local cv::Mat black;
         cv::Mat over = Colour(b.in2, w, h), out = Colour(b.out1, w, h);
         // The mask is 255 only where all three channels are 0; a pixel with a single non-zero
         // channel counts as overlay.
         cv::inRange(over, cv::Scalar(0, 0, 0), cv::Scalar(0, 0, 0), black);
         // The whole overlay first, then the base through the mask. In the other order the full
         // copy would wipe out the base pixels.
         over.copyTo(out);
         Colour(b.in1, w, h).copyTo(out, black);
     }
#endif
    },
};

// The stdio references get their best case: a page-aligned buffer, so that
// the kernel's copy never meets 4K aliasing.
class PageBuffer {
  public:
    // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up to whole
    // pages: 5000 becomes 8192.
    explicit PageBuffer(std::size_t n)
        : p_(static_cast<unsigned char*>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096)))
    {
    }
    ~PageBuffer() { std::free(p_); }
    // The destructor frees the memory, so a copy would free it twice.
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    unsigned char* get() const { return p_; }

  private:
    unsigned char* p_;
};

// Standard output to /dev/null while the reader prints its lines.
class Quiet {
  public:
    Quiet()
    {
        // Text already buffered must go out to the real standard output before descriptor 1
        // changes, or it would be lost in /dev/null.
        std::fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // Descriptor 1 now refers to /dev/null by itself, so the extra one can go.
        close(null);
    }
    ~Quiet()
    {
        // Drains what was printed meanwhile into /dev/null; flushed after the dup2 it would show
        // up on the real output.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

  private:
    int saved_;
};

// The temporary directory, set in main before any call of FilePath and removed once the benchmarks
// are done.
std::string g_dir;

// For example g_dir + "/in-640x480.ppm". "in" files are written once by main and only read later;
// the write benchmarks use names of their own, so they never change the input of a read.
std::string FilePath(const SizeCase& s, const char* what, bool colour)
{
    return g_dir + "/" + what + "-" + s.label + (colour ? ".ppm" : ".pgm");
}

// Registers each benchmark as operation/size/variant, such as "Sobel/640x480/ours". PrintRatios
// finds the times by these names, so a change here needs the same change there. Nothing is timed
// yet: the lambdas run inside RunSpecifiedBenchmarks.
void Register()
{
    for (const SizeCase& s : SIZES) {
        const std::size_t px = static_cast<std::size_t>(s.width) * s.height;
        for (const Op& op : OPS) {
            const std::size_t moved = px * (op.readPerPixel + op.writtenPerPixel);
            std::string base = std::string(op.name) + "/" + s.label + "/";
            benchmark::RegisterBenchmark((base + "ours").c_str(), [&s, &op, moved](benchmark::State& st) {
                // The size is a setting of the module that outlasts the call, and main leaves it
                // at the last entry of SIZES, so each benchmark of our own functions sets it
                // again.
                IPSetSize(s.code);
                Buffers& b = BuffersFor(s);
                for (auto _ : st) {
                    op.ours(b);
                    // Makes the compiler treat the output as read, so that the writes can't be
                    // dropped.
                    benchmark::ClobberMemory();
                }
                st.SetBytesProcessed(static_cast<std::int64_t>(moved * st.iterations()));
            })->UseRealTime();
#ifdef TALVIK_HAVE_OPENCV
            benchmark::RegisterBenchmark((base + "opencv").c_str(), [&s, &op, moved](benchmark::State& st) {
                Buffers& b = BuffersFor(s);
                for (auto _ : st) {
                    op.opencv(b, s.width, s.height);
                    benchmark::ClobberMemory();
                }
                st.SetBytesProcessed(static_cast<std::int64_t>(moved * st.iterations()));
            })->UseRealTime();
#endif
            benchmark::RegisterBenchmark((base + "floor").c_str(), [&s, moved](benchmark::State& st) {
                Buffers& b = BuffersFor(s);
                // One memcpy of n bytes reads n and writes n.
                const std::size_t n = moved / 2;
                unsigned char* dst = b.out1.data();
                unsigned char* src = b.in1.data();
                Bytes more;
                // Only Overlay gets here: at 640 x 480 it moves 9 x 307200 bytes, so n is 1382400
                // against the 921600 of one image, and 460800 are left for the second copy.
                // Col2HSI needs exactly one image. The resize also touches the new memory before
                // the timing starts.
                if (n > b.in1.size()) more.resize(n);  // beyond one colour image: a second pair
                for (auto _ : st) {
                    std::size_t first = std::min(n, b.in1.size());
                    std::memcpy(dst, src, first);
                    if (n > first) std::memcpy(more.data(), b.in2.data(), n - first);
                    benchmark::ClobberMemory();
                }
                st.SetBytesProcessed(static_cast<std::int64_t>(moved * st.iterations()));
            })->UseRealTime();
        }

        for (bool colour : {true, false}) {
            const char* kind = colour ? "PPM" : "PGM";
            // Pixel bytes only. The files are longer by their header, which the reported
            // throughput leaves out.
            const std::size_t bytes = colour ? 3 * px : px;
            std::string read = std::string("Read") + kind + "/" + s.label + "/";
            std::string write = std::string("Write") + kind + "/" + s.label + "/";
            benchmark::RegisterBenchmark((read + "ours").c_str(), [&s, colour, bytes](benchmark::State& st) {
                IPSetSize(s.code);
                Buffers& b = BuffersFor(s);
                std::string path = FilePath(s, "in", colour);
                // Lives until the lambda returns, so it covers the whole loop and standard output
                // is back before the reporter prints the result.
                Quiet quiet;
                for (auto _ : st) benchmark::DoNotOptimize(IPReadFile(path.c_str(), b.out1.data()));
                st.SetBytesProcessed(static_cast<std::int64_t>(bytes * st.iterations()));
            })->UseRealTime();
#ifdef TALVIK_HAVE_OPENCV
            benchmark::RegisterBenchmark((read + "opencv").c_str(), [&s, colour, bytes](benchmark::State& st) {
                std::string path = FilePath(s, "in", colour);
                for (auto _ : st) {
                    // IMREAD_UNCHANGED keeps a PGM at one channel; the default would expand it to
                    // three and add work. The image is allocated anew in each pass, and that is
                    // part of the time.
                    cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
                    benchmark::DoNotOptimize(m.data);
                }
                st.SetBytesProcessed(static_cast<std::int64_t>(bytes * st.iterations()));
            })->UseRealTime();
#endif
            benchmark::RegisterBenchmark((read + "stdio").c_str(), [&s, colour, bytes](benchmark::State& st) {
                Buffers& b = BuffersFor(s);
                std::string path = FilePath(s, "in", colour);
                // The full length with the header, so that fread moves every byte of the file.
                const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
                PageBuffer all(size);
                for (auto _ : st) {
                    FILE* f = std::fopen(path.c_str(), "rb");
                    benchmark::DoNotOptimize(std::fread(all.get(), 1, size, f));
                    std::fclose(f);
                }
                (void)b;
                st.SetBytesProcessed(static_cast<std::int64_t>(bytes * st.iterations()));
            })->UseRealTime();

            benchmark::RegisterBenchmark((write + "ours").c_str(), [&s, colour, bytes](benchmark::State& st) {
                IPSetSize(s.code);
                Buffers& b = BuffersFor(s);
                std::string path = FilePath(s, "out", colour);
                for (auto _ : st)
                    benchmark::DoNotOptimize(colour ? IPWriteFile(path.c_str(), b.in1.data())
                                                    : IPWriteFileGray(path.c_str(), b.in1.data()));
                st.SetBytesProcessed(static_cast<std::int64_t>(bytes * st.iterations()));
            })->UseRealTime();
#ifdef TALVIK_HAVE_OPENCV
            benchmark::RegisterBenchmark((write + "opencv").c_str(), [&s, colour, bytes](benchmark::State& st) {
                Buffers& b = BuffersFor(s);
                std::string path = FilePath(s, "out-cv", colour);
                // imwrite takes colour as BGR, so red and blue may differ from our file; the
                // amount of data is the same and nothing reads this file back.
                cv::Mat m = colour ? Colour(b.in1, s.width, s.height) : Grey(b.in1, s.width, s.height);
                const std::vector<int> binary = {cv::IMWRITE_PXM_BINARY, 1};
                for (auto _ : st) benchmark::DoNotOptimize(cv::imwrite(path, m, binary));
                st.SetBytesProcessed(static_cast<std::int64_t>(bytes * st.iterations()));
            })->UseRealTime();
#endif
            benchmark::RegisterBenchmark((write + "stdio").c_str(), [&s, colour, bytes](benchmark::State& st) {
                Buffers& b = BuffersFor(s);
                std::string path = FilePath(s, "out-stdio", colour);
                // The length of the input file, header included, so that this writes as many bytes
                // as a real image file of the kind has.
                const auto size = static_cast<std::size_t>(std::filesystem::file_size(FilePath(s, "in", colour)));
                PageBuffer all(size);
                // The min keeps the copy inside both buffers: a PPM is longer than in1 by its
                // header, a PGM is much shorter than in1.
                std::memcpy(all.get(), b.in1.data(), std::min(size, b.in1.size()));
                for (auto _ : st) {
                    FILE* f = std::fopen(path.c_str(), "wb");
                    benchmark::DoNotOptimize(std::fwrite(all.get(), 1, size, f));
                    std::fclose(f);
                }
                st.SetBytesProcessed(static_cast<std::int64_t>(bytes * st.iterations()));
            })->UseRealTime();
        }
    }
}

// Keeps every run's time (ns) by name for the ratio table.
class Recorder : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // Failed runs have no usable time, and aggregates such as a mean would add entries of
            // their own. With repetitions, the last one of a name stays.
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            // The adjusted time is per iteration in the run's own unit. The multipliers are units
            // per second, so 0.5 ms becomes 0.5 x 1e9 / 1e3 = 500000 ns.
            times[r.benchmark_name()] = r.GetAdjustedRealTime() *
                                        benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                        benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        // The base class still prints the usual lines; without this call only the ratio table
        // would appear.
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintRatios(const Recorder& rec)
{
    // Looks a time up by the start of its name and gives 0 when there is none, as in a build
    // without OpenCV or when a filter left the benchmark out.
    auto find = [&](const std::string& name) {
        // Names may carry a "/real_time" suffix.
        for (const auto& [k, v] : rec.times)
            if (k.rfind(name, 0) == 0) return v;
        return 0.0;
    };
    std::printf("\n%-10s %-10s %11s %11s %11s %9s %9s\n", "operation", "size", "ours ms", "OpenCV ms", "ref ms",
                "/OpenCV", "/ref");
    auto line = [&](const std::string& op, const char* size, const char* ref) {
        std::string base = op + "/" + size + "/";
        double ours = find(base + "ours"), cv = find(base + "opencv"), floor = find(base + ref);
        // Times are in ns, hence / 1e6 for ms. A missing peer prints as 0.00 and avoids a division
        // by zero, so 0.00 means not measured, not infinitely fast.
        std::printf("%-10s %-10s %11.3f %11.3f %11.3f %9.2f %9.2f\n", op.c_str(), size, ours / 1e6, cv / 1e6,
                    floor / 1e6, cv > 0 ? ours / cv : 0.0, floor > 0 ? ours / floor : 0.0);
    };
    for (const SizeCase& s : SIZES)
        for (const Op& op : OPS) line(op.name, s.label, "floor");
    for (const SizeCase& s : SIZES)
        for (const char* f : {"ReadPPM", "ReadPGM", "WritePPM", "WritePGM"}) line(f, s.label, "stdio");
    std::printf("(ref: the memory floor for operations, fread/fwrite of the same bytes for files)\n");
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef TALVIK_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    // A writable array, because mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/bench-improc-XXXXXX";
    if (mkdtemp(templ) == nullptr) return 1;
    g_dir = templ;
    // The files to read, written by the module itself.
    for (const SizeCase& s : SIZES) {
        IPSetSize(s.code);
        Buffers& b = BuffersFor(s);
        if (IPWriteFile(FilePath(s, "in", true).c_str(), b.in1.data()) != 0 ||
            IPWriteFileGray(FilePath(s, "in", false).c_str(), b.in1.data()) != 0)
            return 1;
    }
    // Must come before RunSpecifiedBenchmarks, which only runs what is registered by then.
    Register();
    benchmark::Initialize(&argc, argv);
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    PrintRatios(rec);
    // Only after the run, since the benchmarks open their files by path while they run.
    std::filesystem::remove_all(g_dir);
    benchmark::Shutdown();
    return 0;
}

/*
 * Gives fuzz targets their input and keeps their output quiet. Bytes reach a plug-in in two ways:
 * written into an in-memory file that a reader opens by path, or drawn one value at a time and fed
 * to a configuration input. In the second way configure picks the input, setInputFrom chooses by
 * its type code, and the draw functions supply the values. The event receiver, the list of
 * connected readers and the compressor are function-local statics, so they carry over from one
 * fuzz input to the next.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include "EventSource.h"
#include "FuzzEvents.h"

namespace fuzz_support {

namespace {
// Takes every character and keeps none: the plug-ins' lines are formatted as in a run, but
// neither written nor flushed (each std::endl was a write to /dev/null before).
class DiscardingBuffer : public std::streambuf {
protected:
    // A result equal to eof would mark the stream as failed, so not_eof turns even an eof argument
    // into another value.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    // Claims the whole count as written; a smaller number would set the stream's badbit, and later
    // output would then skip its formatting.
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};
}  // namespace

void quietStandardOutput() {
    if (std::getenv("ZEPHOR_FUZZ_VERBOSE") != nullptr) return;
    // Static because the three streams keep the bare pointer after this function returns.
    static DiscardingBuffer discard;
    std::cout.rdbuf(&discard);
    std::cerr.rdbuf(&discard);
    std::clog.rdbuf(&discard);
    // What is written through the C library goes to /dev/null.
    std::fflush(stdout);
    // The flush above sends pending text to the old destination before the descriptor is replaced.
    // If the open fails, C library output stays as it was while the C++ streams are already
    // silenced.
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull < 0) return;
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
}

// The path names this process's own descriptor, so it works only inside the process and only while
// this object lives.
MemoryFile::MemoryFile(const char* label) : descriptor(::memfd_create(label, 0)) {
    if (descriptor < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
    name = "/proc/self/fd/" + std::to_string(descriptor);
}

MemoryFile::~MemoryFile() { ::close(descriptor); }

// Truncating first matters when the content shrinks: 10 bytes written over 100 would otherwise
// leave 90 old ones behind. With size 0 the file is simply left empty.
void MemoryFile::write(const void* bytes, std::size_t size) {
    if (::ftruncate(descriptor, 0) != 0) std::abort();
    const char* p = static_cast<const char*>(bytes);
    for (std::size_t done = 0; done < size;) {
        // pwrite may take fewer bytes than asked, so the loop goes on from the count done so far.
        // A result of 0 aborts too, since it would otherwise repeat without end.
        const ssize_t wrote = ::pwrite(descriptor, p + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) std::abort();
        done += static_cast<std::size_t>(wrote);
    }
}

void readEveryEvent(PFBase& reader, const MemoryFile& file) {
    static fuzz_events::ReadingSink sink;
    static std::vector<PFBase*> prepared;
    auto* source = dynamic_cast<EventSource*>(&reader);
    if (source == nullptr) std::abort();
    // Readers are recognised by address, so a reader passed here must outlive later calls: a new
    // one at a reused address would count as already connected. For a known reader the file
    // argument is not looked at again.
    if (std::find(prepared.begin(), prepared.end(), &reader) == prepared.end()) {
        reader.AddReceiver("event", &sink, "event");
        std::string name = file.path();
        reader.SetInput("file", &name);
        prepared.push_back(&reader);
    }
    reader.Start();
    // Any status but Sent ends the loop, so the end of the file and a fault both lead to Stop.
    while (source->SendNextEvent() == EventSource::Status::Sent) {
    }
    reader.Stop();
}

std::string gzipped(const std::uint8_t* data, std::size_t size) {
    // One compressor for every input, reset for each: making one claims a quarter megabyte.
    static z_stream* const stream = [] {
        // The braces zero the struct, and null allocator fields make zlib use its default ones.
        // The object is never freed, as the static pointer serves the whole process.
        auto* made = new z_stream{};
        constexpr int kGzipWindowBits = 15 + 16;  // zlib writes a gzip header and trailer
        if (deflateInit2(made, Z_BEST_SPEED, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            std::abort();
        return made;
    }();
    if (deflateReset(stream) != Z_OK) std::abort();
    // deflateBound gives the largest possible output for this size, which lets the single Z_FINISH
    // call below complete; anything but Z_STREAM_END aborts.
    std::string out(deflateBound(stream, static_cast<uLong>(size)) + 32, '\0');
    stream->next_in = const_cast<Bytef*>(data);
    stream->avail_in = static_cast<uInt>(size);
    stream->next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream->avail_out = static_cast<uInt>(out.size());
    if (deflate(stream, Z_FINISH) != Z_STREAM_END) std::abort();
    // deflateReset set total_out back to zero, so it counts this input's bytes alone.
    out.resize(stream->total_out);
    return out;
}

namespace {
// One draw in eight takes a value from the table of troublesome ones.
constexpr int kSpecialShare = 8;

template <class Number, std::size_t N>
Number drawWithSpecials(FuzzedDataProvider& in, const Number (&specials)[N]) {
    // Once the bytes are used up, a ranged draw returns its minimum, so this yields entry 0 of the
    // table. Each table here starts with zero, which makes zero the value of an exhausted input.
    if (in.ConsumeIntegralInRange<int>(0, kSpecialShare - 1) == 0)
        return specials[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
    return in.ConsumeIntegral<Number>();
}

template <class Real>
Real drawReal(FuzzedDataProvider& in) {
    using limits = std::numeric_limits<Real>;
    static const Real specials[] = {Real(0),
                                    -Real(0),
                                    Real(1),
                                    Real(-1),
                                    Real(50),
                                    Real(-999),
                                    Real(1e17),
                                    Real(-1e17),
                                    Real(1e30),
                                    limits::quiet_NaN(),
                                    limits::infinity(),
                                    -limits::infinity(),
                                    limits::max(),
                                    limits::lowest(),
                                    limits::min(),
                                    limits::denorm_min(),
                                    limits::epsilon()};
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return specials[in.ConsumeIntegralInRange<std::size_t>(0, std::size(specials) - 1)];
        case 1: {  // any bit pattern
            Real value;
            // The integer has the same width as Real, so the copy sets every bit and can produce
            // NaNs and denormals that a ranged draw would not. memcpy avoids reading one type
            // through a pointer to another.
            const auto bits =
                in.ConsumeIntegral<std::conditional_t<sizeof(Real) == 4, std::uint32_t, std::uint64_t>>();
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        case 2: return static_cast<Real>(in.ConsumeIntegralInRange<int>(-200, 200));
        default: return in.ConsumeFloatingPointInRange<Real>(Real(-1000), Real(1000));
    }
}
}  // namespace

short drawShort(FuzzedDataProvider& in) {
    static const short specials[] = {0,
                                     1,
                                     -1,
                                     7,
                                     8,
                                     59,
                                     60,
                                     99,
                                     100,
                                     480,
                                     1000,
                                     std::numeric_limits<short>::min(),
                                     std::numeric_limits<short>::max()};
    return drawWithSpecials(in, specials);
}

int drawInt(FuzzedDataProvider& in) {
    static const int specials[] = {
        0, 1, -1, 2, 3, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    return drawWithSpecials(in, specials);
}

unsigned long long drawULong(FuzzedDataProvider& in) {
    static const unsigned long long specials[] = {0ull,
                                                  1ull,
                                                  40ull,
                                                  0xffffffffull,
                                                  0x8000000000000000ull,
                                                  std::numeric_limits<unsigned long long>::max()};
    return drawWithSpecials(in, specials);
}

float drawFloat(FuzzedDataProvider& in) { return drawReal<float>(in); }
double drawDouble(FuzzedDataProvider& in) { return drawReal<double>(in); }

std::string drawText(FuzzedDataProvider& in, std::size_t maxLength) {
    // The text may be shorter than maxLength or empty: it also stops when the bytes run out or at
    // a backslash followed by anything but a second backslash. It can contain zero bytes.
    return in.ConsumeRandomLengthString(maxLength);
}

// The index is not checked here, so input must lie within GetInputs().
void setInputFrom(FuzzedDataProvider& in, PFBase& plugin, int input) {
    const pf_type type = plugin.GetInputs()[static_cast<std::size_t>(input)].type;
    constexpr std::size_t kMaxListLength = 12;
    constexpr std::size_t kMaxTextLength = 40;
    TextValue value;
    value.type = type;
    // Drawn before the switch, so scalar and text types use up bytes for it as well. A count of 0
    // feeds an empty list.
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, kMaxListLength);
    switch (type) {
        case PF_SHORT: value.shortValue = drawShort(in); break;
        case PF_INT: value.intValue = drawInt(in); break;
        case PF_FLOAT: value.floatValue = drawFloat(in); break;
        case PF_DOUBLE: value.doubleValue = drawDouble(in); break;
        case PF_CSTRING:
        case PF_STRING: value.text = drawText(in, kMaxTextLength); break;
        case PF_VSHORT:
            for (std::size_t i = 0; i < count; ++i) value.shorts.push_back(drawShort(in));
            break;
        case PF_VULONG:
            for (std::size_t i = 0; i < count; ++i) value.ulongs.push_back(drawULong(in));
            break;
        case PF_VFLOAT:
            for (std::size_t i = 0; i < count; ++i) value.floats.push_back(drawFloat(in));
            break;
        case PF_VDOUBLE:
            for (std::size_t i = 0; i < count; ++i) value.doubles.push_back(drawDouble(in));
            break;
        case PF_VSTRING:
            for (std::size_t i = 0; i < count; ++i) value.strings.push_back(drawText(in, kMaxTextLength));
            break;
        default: return;  // events and types no configuration carries
    }
    plugin.SetInput(input, value.pointer());
}

void configure(FuzzedDataProvider& in, PFBase& plugin, const char* skipped) {
    const std::vector<PFBase::Input>& inputs = plugin.GetInputs();
    // Without this return the range below would run from 0 to -1, which the provider rejects by
    // aborting.
    if (inputs.empty()) return;
    const int input = in.ConsumeIntegralInRange<int>(0, static_cast<int>(inputs.size()) - 1);
    const PFBase::Input& chosen = inputs[static_cast<std::size_t>(input)];
    if (chosen.type == PF_EVENT) return;
    // Names are compared as whole words, and an empty list skips nothing. A skipped or event input
    // ends the call without a second pick, so some calls feed nothing.
    std::istringstream names(skipped);
    for (std::string name; names >> name;)
        if (name == chosen.name) return;
    setInputFrom(in, plugin, input);
}

}  // namespace fuzz_support

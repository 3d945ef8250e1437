/*
 * Adds up the quality figures of several JSON files. Each file is read whole and parsed into a
 * Json tree that remembers where numbers stand instead of copying their digits; FigureFile then
 * turns those places into values and words the errors. The first file sets the provenance, the pad
 * limit and the histogram layouts, and a later file that differs ends the join. Counts and bins
 * are summed file by file, and the rates are computed once, after the last file. The joined
 * figures mean something only when true is returned, since a failure can leave partial sums
 * behind.
 */
#include "QualityJoin.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

namespace {

// The JSON that qualityJson writes, read back: objects, arrays, numbers (read from their text in
// the file, so that counts stay whole and sums keep every digit), texts, true, false and null.
struct Json {
    // Pairs: an array of pairs of whole numbers, as the residual histograms' bins are written,
    // read into one flat list instead of a value each.
    enum class Kind { Null, Bool, Number, Text, Array, Object, Pairs } kind = Kind::Null;
    bool truth = false;
    // Filled for Kind::Array; an array read as Pairs leaves this empty and uses the list below, so
    // code that accepts both kinds can walk both lists.
    std::vector<Json> elements;
    std::vector<long long> pairs;  // Pairs: the numbers, two by two
    // In the file's order; objects hold a few dozen keys at most, so a search is short.
    std::vector<std::pair<std::string, Json>> members;

    // The pointer leads into members and holds only until another member is added. A value that is
    // not an object has no members and so gives nullptr.
    Json* member(const std::string& key) {
        for (auto& [name, value] : members)
            if (name == key) return &value;
        return nullptr;
    }
    // Casting const away is sound because the search itself changes nothing, and the result is
    // handed out as const again.
    const Json* member(const std::string& key) const { return const_cast<Json*>(this)->member(key); }
    // The range is half open, without the blanks around the value. Numbers are converted from it
    // later, and the provenance is copied out of it.
    std::size_t begin = 0, end = 0;  // where the value stands in the file's text
};

// A recursive descent parser with one cursor, at, that the parsing methods share. They return
// false on the first thing that does not fit, and at then shows roughly where, for the error
// message. Only parsePairs takes the cursor back.
class JsonReader {
public:
    // The text is held by reference, so it has to outlive the reader; the positions stored in the
    // Json values refer to the same text.
    explicit JsonReader(const std::string& input) : text(input) {}

    // One value fills the whole text: after it only blanks may follow, so two files run together
    // are refused rather than half read.
    bool read(Json& value, std::string& error) {
        if (!parse(value, 0)) {
            error = "not JSON as TrackQuality writes it (at byte " + std::to_string(at) + ")";
            return false;
        }
        skipBlanks();
        if (at != text.size()) {
            error = "more than one JSON value (at byte " + std::to_string(at) + ")";
            return false;
        }
        return true;
    }

private:
    static constexpr int kDeepest = 16;  // the file nests four levels

    static bool blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
    // Deliberately loose: it only finds where a number ends. Whether the characters form a number,
    // as 1-2 does not, is decided by FigureFile when the value is asked for.
    static bool inNumber(char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }
    void skipBlanks() {
        while (at < text.size() && blank(text[at])) ++at;
    }
    // Skips blanks even when the character is not there. That is harmless between tokens, where
    // blanks carry no meaning.
    bool take(char c) {
        skipBlanks();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Near the end of the text compare sees fewer than n characters and reports a difference, so a
    // cut-off word such as "tru" does not match.
    bool word(const char* w) {
        const std::size_t n = std::strlen(w);
        if (text.compare(at, n, w) != 0) return false;
        at += n;
        return true;
    }
    // Appends to out, which the caller hands over empty. The loop stops at the closing quote or at
    // the end of the text, and the final take tells the two apart.
    bool parseText(std::string& out) {
        if (!take('"')) return false;
        while (at < text.size() && text[at] != '"') {
            if (text[at] == '\\') {
                if (++at >= text.size()) return false;
                const char c = text[at];
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c;  // the file's texts hold no other escapes
            } else {
                out += text[at];
            }
            ++at;
        }
        return take('"');
    }
    // Blanks are skipped before begin is noted, so that begin to end covers just the value.
    // FigureFile compares the end of its conversion with value.end, which blanks inside the range
    // would upset.
    bool parse(Json& value, int depth) {
        skipBlanks();
        value.begin = at;
        const bool parsed = parseValue(value, depth);
        value.end = at;
        return parsed;
    }
    bool parseValue(Json& value, int depth) {
        // Bounds the recursion, so that a file of endless opening brackets ends in an error and
        // not in an exhausted stack. The outermost value has depth 0.
        if (depth > kDeepest) return false;
        if (at >= text.size()) return false;
        const char c = text[at];
        if (c == '{') {
            ++at;
            value.kind = Json::Kind::Object;
            if (take('}')) return true;
            do {
                std::string key;
                Json member;
                // The member is parsed into a local value first and joined to the object only when
                // it is complete.
                if (!parseText(key) || !take(':') || !parse(member, depth + 1)) return false;
                Json* known = value.member(key);
                if (known != nullptr)
                    *known = std::move(member);  // a repeated key: the last value counts
                else
                    value.members.emplace_back(std::move(key), std::move(member));
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            ++at;
            value.kind = Json::Kind::Array;
            if (take(']')) return true;
            // Tried before the general way. On failure the cursor is back just after the bracket
            // and no pairs are kept, so the loop below starts as if nothing had been tried.
            if (parsePairs(value)) return true;
            do {
                // Most arrays are pairs of numbers: room for two spares a second allocation.
                if (value.elements.empty()) value.elements.reserve(2);
                // The element is parsed in place. The reference stays good meanwhile, because the
                // nested call adds only to the element's own lists and not to this one.
                value.elements.emplace_back();
                if (!parse(value.elements.back(), depth + 1)) return false;
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            value.kind = Json::Kind::Text;
            skipped.clear();  // a text's characters are not needed: where it stands is
            return parseText(skipped);
        }
        if (word("true") || word("false")) {
            value.kind = Json::Kind::Bool;
            // Both words end in e, and the letter before it tells them apart: u in "true", s in
            // "false".
            value.truth = text[at - 1] == 'e' && text[at - 2] == 'u';
            return true;
        }
        // The kind needs no setting, since a new Json starts as Null.
        if (word("null")) return true;
        // A number's digits stay in the file's text (begin to end): the residual histograms hold
        // tens of thousands, and a copy of each would be most of the reading's time.
        const std::size_t begin = at;
        while (at < text.size() && inNumber(text[at])) ++at;
        // No character of a number here means that no known value starts at this place.
        if (at == begin) return false;
        value.kind = Json::Kind::Number;
        return true;
    }

    // A whole number of at most 18 digits, with its sign, ended by something that cannot go on a
    // number; false (at moved) for anything else.
    bool parseWhole(long long& out) {
        skipBlanks();
        const bool negative = at < text.size() && text[at] == '-';
        if (negative) ++at;
        const std::size_t first = at;
        long long n = 0;
        // Eighteen digits fit a long long with room to spare, so the sum cannot overflow. A
        // nineteenth digit ends the loop and is refused below.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 18)
            n = n * 10 + (text[at++] - '0');
        // Also refuses fractions and exponents: for 1.5 the loop stops at the point, which
        // inNumber accepts, so the array is read value by value instead.
        if (at == first || (at < text.size() && inNumber(text[at]))) return false;
        out = negative ? -n : n;
        return true;
    }
    // After the '[' of an array: its elements when every one is a pair of whole numbers [a, b]
    // (the tens of thousands of bins of the residual histograms). Otherwise false, with at
    // back where it was, to be read value by value.
    bool parsePairs(Json& value) {
        // From [[3, 7], [12, 1]] the list becomes 3, 7, 12, 1. One element of another shape, even
        // the last, drops the whole list, because a value is either Pairs or Array and not a
        // mixture.
        const std::size_t start = at;
        long long a = 0, b = 0;
        do {
            if (!take('[') || !parseWhole(a) || !take(',') || !parseWhole(b) || !take(']')) {
                at = start;
                value.pairs.clear();
                return false;
            }
            value.pairs.push_back(a);
            value.pairs.push_back(b);
        } while (take(','));
        if (!take(']')) {
            at = start;
            value.pairs.clear();
            return false;
        }
        value.kind = Json::Kind::Pairs;
        return true;
    }

    const std::string& text;
    std::size_t at = 0;
    // A member rather than a local, so that its memory is used again from text to text.
    std::string skipped;
};

// Reading one file's figures; every problem names the file and the key.
class FigureFile {
public:
    // Path, text and tree are held by reference and have to live as long as this object;
    // joinQualityFiles keeps them together within one round of its loop.
    FigureFile(const std::string& path, const std::string& text, const Json& root)
        : path(path), text(text), root(root) {}

    // The error text is set only on failure, so callers can chain lookups with || and report the
    // first one that went wrong.
    const Json* find(const Json& object, const std::string& key, std::string& error) const {
        const Json* found = object.member(key);
        if (object.kind != Json::Kind::Object || found == nullptr) {
            error = path + ": key \"" + key + "\" is missing";
            return nullptr;
        }
        return found;
    }
    bool whole(const Json& value, const std::string& key, long long& out, std::string& error) const {
        if (value.kind == Json::Kind::Number) {
            // strtoll sets errno on overflow but does not clear it on success, so an old value
            // would look like a failure here.
            errno = 0;
            char* end = nullptr;
            out = std::strtoll(text.c_str() + value.begin, &end, 10);
            // The conversion has to use up the value's whole range. For 12.5 it stops after 12,
            // short of value.end, and the value is refused instead of cut to 12.
            if (errno == 0 && end == text.c_str() + value.end) return true;
        }
        error = path + ": \"" + key + "\" is not a whole number";
        return false;
    }
    bool number(const Json& value, const std::string& key, double& out, std::string& error) const {
        if (value.kind == Json::Kind::Number) {
            char* end = nullptr;
            // Converted straight from the file's text, which restores the doubles that were
            // written with 17 digits.
            out = std::strtod(text.c_str() + value.begin, &end);
            if (end == text.c_str() + value.end) return true;
        }
        error = path + ": \"" + key + "\" is not a number";
        return false;
    }
    bool count(const Json& object, const std::string& key, long long& out, std::string& error) const {
        const Json* value = find(object, key, error);
        return value != nullptr && whole(*value, key, out, error);
    }
    bool real(const Json& object, const std::string& key, double& out, std::string& error) const {
        const Json* value = find(object, key, error);
        return value != nullptr && number(*value, key, out, error);
    }

    const std::string& path;
    const std::string& text;  // the file's, which numbers are read from
    const Json& root;
};

// Exact comparison is meant: qualityJson writes edges and widths with 17 digits, enough to bring
// back the same double, so equal layouts compare equal.
bool sameLayout(double a, double b) { return a == b; }

// Adds the fixed bins at object into bins; the first file sets the layout.
bool addBins(const FigureFile& file, const Json& object, const std::string& key, bool first, FixedBins& bins,
             std::string& error) {
    double lower = 0.0, width = 0.0;
    long long count = 0, below = 0, above = 0;
    // The layout and the side counts are read before bins is touched; the counts themselves are
    // checked one by one while they are added.
    const Json* counts = file.find(object, "counts", error);
    if (counts == nullptr || !file.real(object, "lower", lower, error) ||
        !file.real(object, "bin_width", width, error) || !file.count(object, "bins", count, error) ||
        !file.count(object, "below", below, error) || !file.count(object, "above", above, error))
        return false;
    // Catches a list cut short or too long. An array of pairs also fails here, since its kind is
    // Pairs.
    if (counts->kind != Json::Kind::Array || static_cast<long long>(counts->elements.size()) != count) {
        error = file.path + ": histogram \"" + key + "\" does not hold " + std::to_string(count) + " counts";
        return false;
    }
    if (first) {
        // The new histogram starts at zero, so the first file's counts are added by the same loop
        // as those of later files.
        bins = FixedBins(lower, width, static_cast<int>(count));
    } else if (!sameLayout(bins.lower, lower) || !sameLayout(bins.width, width) ||
               static_cast<long long>(bins.counts.size()) != count) {
        error = file.path + ": histogram \"" + key + "\" has other bins than in the first file";
        return false;
    }
    for (std::size_t i = 0; i < counts->elements.size(); ++i) {
        long long n = 0;
        if (!file.whole(counts->elements[i], key, n, error)) return false;
        bins.counts[i] += n;
    }
    bins.below += below;
    bins.above += above;
    return true;
}

// Running sums of one residual histogram over the files. An AbsoluteSpread is built from them
// once, at the end, in place of adding one spread to another.
struct SpreadSums {
    double width = 0.0;
    std::vector<std::uint32_t> positive, negative;
    long long count = 0, finite = 0, overflow = 0;
    double sum = 0.0, sumOfSquares = 0.0;
};

// Adds [bin, count] pairs into full-length bins that addSpread has sized. Bins absent from the
// list hold nothing and stay as they are.
bool addSparse(const FigureFile& file, const Json& object, const char* key, std::vector<std::uint32_t>& bins,
               std::string& error) {
    const Json* pairs = file.find(object, key, error);
    if (pairs == nullptr) return false;
    // Shared by both shapes the pairs can arrive in. With 50000 bins, bin 49999 is the last one
    // accepted.
    auto add = [&](long long bin, long long n) {
        if (bin < 0 || bin >= static_cast<long long>(bins.size())) {
            error = file.path + ": residual bin " + std::to_string(bin) + " lies outside the histogram";
            return false;
        }
        bins[static_cast<std::size_t>(bin)] += static_cast<std::uint32_t>(n);
        return true;
    };
    // At most one of the two loops has work: compact pairs fill this list, pairs read value by
    // value fill elements. An empty array fills neither and adds nothing.
    for (std::size_t i = 0; i + 1 < pairs->pairs.size(); i += 2)
        if (!add(pairs->pairs[i], pairs->pairs[i + 1])) return false;
    for (const Json& pair : pairs->elements) {
        long long bin = 0, n = 0;
        // The size is tested first, because the two accesses after it need both elements to exist.
        if (pair.elements.size() != 2 || !file.whole(pair.elements[0], key, bin, error) ||
            !file.whole(pair.elements[1], key, n, error) || !add(bin, n))
            return false;
    }
    return true;
}

bool addSpread(const FigureFile& file, const Json& object, const std::string& key, bool first, SpreadSums& s,
               std::string& error) {
    double width = 0.0, sum = 0.0, squares = 0.0;
    long long bins = 0, count = 0, finite = 0, overflow = 0;
    // The scalars are read before s changes, so a missing key leaves the sums of the earlier files
    // untouched.
    if (!file.real(object, "bin_width", width, error) || !file.count(object, "bins", bins, error) ||
        !file.count(object, "count", count, error) || !file.count(object, "finite", finite, error) ||
        !file.count(object, "overflow", overflow, error) || !file.real(object, "sum", sum, error) ||
        !file.real(object, "sum_of_squares", squares, error))
        return false;
    // Bins are sized and zeroed on the first file only; doing it again would lose what has been
    // added.
    if (first) {
        s.width = width;
        s.positive.assign(static_cast<std::size_t>(bins), 0);
        s.negative.assign(static_cast<std::size_t>(bins), 0);
    } else if (s.width != width || static_cast<long long>(s.positive.size()) != bins) {
        error = file.path + ": histogram \"" + key + "\" has other bins than in the first file";
        return false;
    }
    // The raw sums add exactly as counts do, whereas means and rms values of the shards could not
    // be added.
    s.count += count;
    s.finite += finite;
    s.overflow += overflow;
    s.sum += sum;
    s.sumOfSquares += squares;
    return addSparse(file, object, "positive", s.positive, error) &&
           addSparse(file, object, "negative", s.negative, error);
}

// Read in one piece into a text of the file's size: grown piece by piece, the megabyte of a
// run's file would be copied over and over.
bool readFile(const std::string& path, std::string& text, std::string& error) {
    // Cleared so that a failing open reports its own reason and not one left over from an earlier
    // call.
    errno = 0;
    // Opening at the end lets tellg give the size; the seek below goes back to the start before
    // reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0 || !in.seekg(0)) {
        error =
            "cannot read " + path + ": " + (errno != 0 ? std::strerror(errno) : "not a file of known size");
        return false;
    }
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), size);
    // A file that shrinks between the size query and the read gives fewer bytes, and is reported
    // instead of being parsed with a tail of zero bytes.
    if (in.gcount() != size) {
        error = "cannot read " + path + ": " + (in.bad() ? std::strerror(errno) : "it ended early");
        return false;
    }
    return true;
}

}  // namespace

bool joinQualityFiles(const std::vector<std::string>& files, QualityFigures& f, std::string& provenance,
                      std::string& error) {
    f = QualityFigures();
    provenance.clear();
    // These live outside the loop, since they collect over the files, while text and tree are made
    // anew in each round.
    SpreadSums z0, slope;
    bool withoutOutputKnown = true;
    for (std::size_t k = 0; k < files.size(); ++k) {
        std::string text;
        Json root;
        if (!readFile(files[k], text, error)) return false;
        // The reader is needed only for this call, but text has to stay unchanged afterwards: root
        // holds positions in it and not copies.
        if (!JsonReader(text).read(root, error)) {
            error = files[k] + ": " + error;
            return false;
        }
        const FigureFile file(files[k], text, root);
        const Json* complete = file.find(root, "complete", error);
        if (complete == nullptr) return false;
        // qualityJson writes true here only for a run whose end was "complete". A shard cut short
        // would lower the counts without any sign of it in the joined figures.
        if (complete->kind != Json::Kind::Bool || !complete->truth) {
            error = files[k] + ": the figures cover only part of that run (\"complete\" is not true)";
            return false;
        }
        const bool first = k == 0;
        // Every shard describes the whole run it is part of; the joined file says it once, as it
        // stands in the files.
        const Json* described = root.member("provenance");
        // Taken as raw text, so the comparison below is byte by byte: other spacing or another
        // order of keys counts as a difference. Files without the key give an empty text and match
        // only each other.
        const std::string shardProvenance =
            described == nullptr ? std::string()
                                 : text.substr(described->begin, described->end - described->begin);
        if (first) {
            provenance = shardProvenance;
        } else if (shardProvenance != provenance) {
            error = files[k] + ": its \"provenance\" differs from that of " + files[0] +
                    "; the files are not parts of one run";
            return false;
        }
        long long minPads = 0;
        // The pad limit decides which true tracks count as in acceptance, so counts made with
        // different limits do not add up to one efficiency.
        if (!file.count(root, "min_pads", minPads, error)) return false;
        if (first) {
            f.minPads = static_cast<int>(minPads);
        } else if (minPads != f.minPads) {
            error = files[k] + ": \"min_pads\" is " + std::to_string(minPads) + ", but " +
                    std::to_string(f.minPads) + " in " + files[0];
            return false;
        }
        // Ties each key to the total it is added to. A new plain count needs an entry here as well
        // as a key in qualityJson.
        const std::pair<const char*, long long*> counts[] = {
            {"events", &f.events},
            {"events_reconstructed", &f.eventsReconstructed},
            {"events_special", &f.eventsSpecial},
            {"events_not_scored", &f.eventsUnscored},
            {"true_tracks", &f.trueTracks},
            {"true_tracks_in_acceptance", &f.trueTracksInAcceptance},
            {"reconstructed_tracks", &f.reconstructedTracks},
            {"found_tracks", &f.foundTracks},
            {"fake_tracks", &f.fakeTracks},
            {"duplicate_tracks", &f.duplicateTracks},
            {"mixed_tracks", &f.mixedTracks},
            {"crossing_tracks", &f.crossingTracks},
            {"merged_crossing_tracks", &f.mergedCrossingTracks},
        };
        for (const auto& [key, total] : counts) {
            long long n = 0;
            if (!file.count(root, key, n, error)) return false;
            *total += n;
        }
        const Json* withoutOutput = file.find(root, "events_without_output", error);
        if (withoutOutput == nullptr) return false;
        // Read again from this file, because f.events already holds the sum over the files so far.
        long long shardEvents = 0;
        if (!file.count(root, "events", shardEvents, error)) return false;
        if (withoutOutput->kind == Json::Kind::Null) {
            // The source was not connected, and only the finder's events are known; a shard
            // without events cannot tell either way.
            if (shardEvents > 0) withoutOutputKnown = false;
        } else {
            long long n = 0;
            if (!file.whole(*withoutOutput, "events_without_output", n, error)) return false;
            f.eventsWithoutOutput += n;
        }

        const Json* histograms = file.find(root, "histograms", error);
        if (histograms == nullptr) return false;
        const Json *z0Json = nullptr, *slopeJson = nullptr, *angle = nullptr, *vertex = nullptr,
                   *sector = nullptr, *hits = nullptr;
        // The chain stops at the first histogram that is missing, and error then names that one.
        if ((z0Json = file.find(*histograms, "z0_residual", error)) == nullptr ||
            (slopeJson = file.find(*histograms, "slope_residual", error)) == nullptr ||
            (angle = file.find(*histograms, "true_angle", error)) == nullptr ||
            (vertex = file.find(*histograms, "true_z0", error)) == nullptr ||
            (sector = file.find(*histograms, "true_sector", error)) == nullptr ||
            (hits = file.find(*histograms, "hits_per_track", error)) == nullptr)
            return false;
        if (!addSpread(file, *z0Json, "z0_residual", first, z0, error) ||
            !addSpread(file, *slopeJson, "slope_residual", first, slope, error) ||
            !addBins(file, *hits, "hits_per_track", first, f.hitsPerTrack, error))
            return false;
        // Each of these histograms comes as a total and a found part with equal bins, whose ratio
        // bin by bin is the efficiency.
        const std::pair<const Json*, std::pair<FixedBins*, FixedBins*>> places[] = {
            {angle, {&f.angleTotal, &f.angleFound}},
            {vertex, {&f.vertexTotal, &f.vertexFound}},
            {sector, {&f.sectorTotal, &f.sectorFound}},
        };
        for (const auto& [object, bins] : places) {
            const Json* total = file.find(*object, "total", error);
            const Json* found = file.find(*object, "found", error);
            if (total == nullptr || found == nullptr ||
                !addBins(file, *total, "total", first, *bins.first, error) ||
                !addBins(file, *found, "found", first, *bins.second, error))
                return false;
        }
    }
    // One shard with events but no source count makes the joined number unknown: 3 from one file
    // and null from a file with 100 events give -1, not 3. qualityJson writes -1 as null again.
    if (!withoutOutputKnown) f.eventsWithoutOutput = -1;
    f.countedAtSource = withoutOutputKnown;
    // From here on the joined residuals behave like those of a single run, so means, rms values
    // and cores come from the same code.
    f.z0Residuals =
        AbsoluteSpread(z0.width, z0.positive, z0.negative, static_cast<std::uint64_t>(z0.overflow), z0.count,
                       z0.finite, z0.sum, z0.sumOfSquares);
    f.slopeResiduals = AbsoluteSpread(slope.width, slope.positive, slope.negative,
                                      static_cast<std::uint64_t>(slope.overflow), slope.count, slope.finite,
                                      slope.sum, slope.sumOfSquares);
    // Rates come from the summed counts and not from the shards' rates: 90 of 100 and 10 of 50
    // tracks found give 100 / 150 = 0.667, where averaging 0.9 and 0.2 would give 0.55.
    computeRates(f);
    return true;
}

/*
 * Describes a shard's output folder in a text manifest, and later checks the folders of all shards
 * against their manifests and joins them into one. writeManifest and readManifest must agree line
 * by line on the tab-separated format, so a change to one needs the same change in the other.
 * mergeShardFolders reads the manifests, makes sure they cover one run completely and verifies the
 * listed files. It then joins the writers' files through a hook in the writer's library and copies
 * or moves the rest. The output folder is created only after the checks on shards and files have
 * passed.
 */
#include "Shards.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "Messages.h"
#include "PendingFile.h"
#include "PluginLibraries.h"
#include "Printable.h"
#include "Progress.h"
#include "ShardMerge.h"

namespace zephor_host {

namespace fs = std::filesystem;

namespace {
// Compared whole by readManifest, so changing any character makes manifests already on disk
// unreadable.
constexpr const char* kManifestHeading = "zephor shard manifest 1";
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// 1048576 bytes, or 131072 whole words. Another size must stay divisible by 8, or wordHash would
// fall back to single bytes in the middle of a file and give another checksum.
constexpr std::size_t kReadBlock = 1 << 20;

// Goes on from a given state, so a second call that starts from the first one's result gives the
// hash of both pieces put end to end. The cast keeps bytes above 127 from being sign-extended into
// the upper bits.
std::uint64_t fnv(std::uint64_t hash, const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= kFnvPrime;
    }
    return hash;
}

// The checksum of a file's bytes: FNV-1a over 8-byte words (the bytes of a short end one by one),
// several times as fast as over single bytes.
std::uint64_t wordHash(std::uint64_t hash, const char* data, std::size_t size) {
    // A size of 20 takes two words and then 4 single bytes.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        // memcpy reads the word whatever the alignment of data + i.
        std::memcpy(&word, data + i, sizeof word);
        hash ^= word;
        hash *= kFnvPrime;
    }
    for (; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= kFnvPrime;
    }
    return hash;
}

std::string hex(std::uint64_t value) {
    // Sixteen digits and the terminating null. The zero padding gives every value the same length:
    // 255 becomes 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// One line of the manifest: a setting of the command line may hold anything.
std::string escaped(const std::string& text) {
    // A tab separates fields and a newline ends a line, so neither may appear as it is. The
    // backslash is doubled too, or a text that already holds a backslash followed by n would come
    // back as a newline.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Reverses escaped from left to right, taking the character after a backslash along with it, so
// that a doubled backslash is not read again as the start of another escape. A lone backslash at
// the end of the text is kept.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

// Splits at every tab and keeps empty parts, so two tabs in a row give an empty field between
// them. Even an empty line yields one element, which lets readManifest take f[0] without a test.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return parts;
}

// Accepts the text only when strtoll consumed all of it: "12" passes, "12x" stops at the x and
// fails. errno is cleared first because strtoll sets it on overflow but does not reset it on
// success.
bool wholeNumber(const std::string& text, long long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

std::string shardName(const ShardChoice& shard) {
    return "shard " + std::to_string(shard.index) + " of " + std::to_string(shard.count);
}

// A path made comparable: absolute and without "." and "..".
std::string normalPath(const std::string& path) {
    // weakly_canonical resolves symbolic links in the part of the path that exists and accepts a
    // rest that does not, so an output folder can be compared before it is created.
    std::error_code ec;
    return fs::weakly_canonical(fs::absolute(path, ec), ec).lexically_normal().string();
}

// A scratch file is moved rather than copied.
bool copyFile(const std::string& from, const std::string& to, bool scratch, std::string& error) {
    PendingFile pending;
    if (!pending.Begin(to, error)) return false;
    // rename fails when the two paths lie on different file systems, among other cases; the copy
    // below then does the work. After a successful rename the source is gone from its shard
    // folder.
    if (scratch && !pending.Direct() && std::rename(from.c_str(), pending.WritePath().c_str()) == 0)
        return pending.Keep(error);
    std::error_code ec;
    fs::copy_file(from, pending.WritePath(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + from + " to " + to + ": " + ec.message();
        pending.Discard();
        return false;
    }
    return pending.Keep(error);
}
}  // namespace

// "2/4" gives index 2 and count 4, while "0/4", "5/4" and "2/" are refused. The shard is left
// untouched on failure.
bool parseShard(const std::string& text, ShardChoice& shard, std::string& error) {
    const std::size_t slash = text.find('/');
    long long index = 0, count = 0;
    if (slash == std::string::npos || !wholeNumber(text.substr(0, slash), index) ||
        !wholeNumber(text.substr(slash + 1), count) || count < 1 || index < 1 || index > count) {
        error = "--shard " + text + ": expected I/N, shard I of N with 1 <= I <= N (e.g. 2/4)";
        return false;
    }
    shard.index = index;
    shard.count = count;
    return true;
}

// Size and checksum come from the same pass over the file. An empty file gives size 0 and the
// unchanged starting value of the hash. The checksum is set only on success, whereas size may have
// changed by then.
bool fileChecksum(const std::string& path, std::string& checksum, std::uint64_t& size, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> block(kReadBlock);
    std::uint64_t hash = kFnvOffset;
    size = 0;
    // The last read comes up short and sets the stream's end and fail flags, but gcount still
    // delivers its bytes before the loop ends. A real read error is told apart afterwards by
    // bad().
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        hash = wordHash(hash, block.data(), got);  // blocks are whole words but for the last
        size += got;
    }
    if (in.bad()) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    checksum = hex(hash);
    return true;
}

std::string chainIdentity(const std::string& provenance, long long eventLimit, long long skip) {
    const std::uint64_t hash = fnv(kFnvOffset, provenance.data(), provenance.size());
    // For a limit of 100 and a skip of 10 this adds the lines "--events 100" and "--skip 10" to
    // the hashed provenance. Changing the layout changes every identity, so shards written before
    // and after such a change no longer merge.
    const std::string limit = "\n--events " + std::to_string(eventLimit) + "\n--skip " + std::to_string(skip);
    return hex(fnv(hash, limit.data(), limit.size()));
}

// Takes the manifest by value, so the caller's copy keeps its files while this one's list is
// rebuilt from the folder's contents. The shard's files must be complete by now: one whose size
// changes later is refused by the merge.
bool writeManifest(const std::string& folder, Manifest manifest, const std::vector<WrittenFile>& written,
                   bool checksumWritten, std::string& error) {
    std::map<std::string, const WrittenFile*> writers;  // by normal path
    // Normal paths match a writer's file even when it was reported in another spelling than the
    // directory listing gives. The pointers go into written, which outlives the map.
    for (const WrittenFile& file : written) writers[normalPath(file.path)] = &file;
    std::error_code ec;
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string relative = fs::relative(it->path(), folder, ec).generic_string();
        // A manifest cannot record its own size and checksum, so one left by an earlier call is
        // passed over.
        if (relative == kManifestName) continue;
        found.push_back(relative);
    }
    if (ec) {
        error = "cannot list the files of " + folder + ": " + ec.message();
        return false;
    }
    // The order of a directory listing is unspecified and may differ between shards. The merge
    // compares the lists of writers' files in order, so unsorted lists could make matching shards
    // look different.
    std::sort(found.begin(), found.end());
    manifest.files.clear();
    for (const std::string& relative : found) {
        ManifestFile file;
        file.path = relative;
        const std::string path = (fs::path(folder) / relative).string();
        const auto writer = writers.find(normalPath(path));
        if (writer != writers.end()) {
            file.instance = writer->second->instance;
            file.library = writer->second->library;
        }
        // Only a writer's file may go without a checksum. A file with no writer is always read in
        // full, because the merge compares its checksum between shards.
        if (writer != writers.end() && !checksumWritten) {
            std::error_code sizeError;
            file.size = fs::file_size(path, sizeError);
            if (sizeError) {
                error = "cannot read " + path + ": " + sizeError.message();
                return false;
            }
            file.checksum = kUntakenChecksum;
        } else if (!fileChecksum(path, file.checksum, file.size, error)) {
            return false;
        }
        manifest.files.push_back(file);
    }

    std::ostringstream out;
    out << kManifestHeading << "\n";
    out << "program\tzephor " ZEPHOR_VERSION "\n";
    out << "shard\t" << manifest.shard.index << "\t" << manifest.shard.count << "\n";
    out << "chain\t" << manifest.chainId << "\n";
    out << "chain_file\t" << escaped(manifest.chainFile) << "\n";
    for (const std::string& setting : manifest.overrides) out << "set\t" << escaped(setting) << "\n";
    out << "events_total\t" << manifest.totalEvents << "\n";
    out << "events_first\t" << manifest.firstEvent << "\n";
    out << "events_read\t" << manifest.eventsRead << "\n";
    for (const auto& [output, count] : manifest.sent)
        out << "sent\t" << escaped(output) << "\t" << count << "\n";
    // With the key these are six fields, the number readManifest demands. An empty instance or
    // library is written as "-", which reading turns back into an empty string.
    for (const ManifestFile& file : manifest.files)
        out << "file\t" << file.size << "\t" << file.checksum << "\t"
            << (file.instance.empty() ? "-" : escaped(file.instance)) << "\t"
            << (file.library.empty() ? "-" : escaped(file.library)) << "\t" << escaped(file.path) << "\n";
    // The text goes out unescaped behind its length in bytes, so it may hold tabs and newlines. It
    // has to stay last, because the reader stops after it.
    out << "chain_text\t" << manifest.chainText.size() << "\n" << manifest.chainText;

    const std::string path = (fs::path(folder) / kManifestName).string();
    PendingFile pending;
    if (!pending.Begin(path, error)) return false;
    std::ofstream file(pending.WritePath(), std::ios::binary);
    const std::string text = out.str();
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so the test that follows also notices a failure in the last
    // bytes, such as a full disk, before the pending file is kept.
    file.close();
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        pending.Discard();
        return false;
    }
    return pending.Keep(error);
}

bool readManifest(const std::string& folder, Manifest& manifest, std::string& error) {
    const std::string path = (fs::path(folder) / kManifestName).string();
    // Emptied first, so that a manifest used before leaves no old settings or files behind. After
    // a failure it may hold the lines read so far.
    manifest = Manifest();
    manifest.folder = folder;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = folder + ": no " + kManifestName + "; not the output folder of a run with --shard";
        return false;
    }
    std::string line;
    std::getline(in, line);
    if (line != kManifestHeading) {
        error = path + ": not a shard manifest (its first line is not \"" + kManifestHeading + "\")";
        return false;
    }
    // A file cut off between two lines would otherwise read without complaint. As the text is
    // written last, its presence shows that the end was reached.
    bool sawShard = false, sawChain = false, sawText = false;
    long long number = 0;
    for (long long lineNumber = 2; std::getline(in, line); ++lineNumber) {
        const std::vector<std::string> f = fields(line);
        const std::string& key = f[0];
        auto bad = [&] {
            error = path + ":" + std::to_string(lineNumber) + ": cannot read this line of the manifest";
            return false;
        };
        if (key == "shard") {
            long long index = 0, count = 0;
            if (f.size() != 3 || !wholeNumber(f[1], index) || !wholeNumber(f[2], count) || count < 1 ||
                index < 1 || index > count)
                return bad();
            manifest.shard = ShardChoice{index, count};
            sawShard = true;
        } else if (key == "chain" && f.size() == 2) {
            manifest.chainId = f[1];
            sawChain = true;
        } else if (key == "chain_file" && f.size() == 2) {
            manifest.chainFile = unescaped(f[1]);
        } else if (key == "set" && f.size() == 2) {
            manifest.overrides.push_back(unescaped(f[1]));
        } else if (key == "events_total" || key == "events_first" || key == "events_read") {
            if (f.size() != 2 || !wholeNumber(f[1], number) || number < 0) return bad();
            (key == "events_total"   ? manifest.totalEvents
             : key == "events_first" ? manifest.firstEvent
                                     : manifest.eventsRead) = number;
        } else if (key == "sent") {
            if (f.size() != 3 || !wholeNumber(f[2], number) || number < 0) return bad();
            manifest.sent.emplace_back(unescaped(f[1]), static_cast<unsigned long long>(number));
        } else if (key == "file") {
            ManifestFile file;
            if (f.size() != 6 || !wholeNumber(f[1], number) || number < 0) return bad();
            file.size = static_cast<std::uint64_t>(number);
            file.checksum = f[2];
            file.instance = f[3] == "-" ? "" : unescaped(f[3]);
            file.library = f[4] == "-" ? "" : unescaped(f[4]);
            file.path = unescaped(f[5]);
            // The merge appends this path to the shard's folder and to the output folder, so it
            // must be relative. Two dots in a row are refused anywhere, even inside a name such as
            // a..b.
            if (file.path.empty() || fs::path(file.path).is_absolute() ||
                file.path.find("..") != std::string::npos)
                return bad();
            manifest.files.push_back(file);
        } else if (key == "chain_text") {
            if (f.size() != 2 || !wholeNumber(f[1], number) || number < 0) return bad();
            manifest.chainText.resize(static_cast<std::size_t>(number));
            // getline has already taken the newline, so the read starts at the text's first byte.
            // Fewer bytes than announced mean a file cut short.
            in.read(manifest.chainText.data(), number);
            if (in.gcount() != number) return bad();
            sawText = true;
            break;
        } else if (key != "program") {
            // Reached by unknown keys, and by chain, chain_file and set lines with a wrong number
            // of fields, since their branches test the count as well. A program line is accepted
            // without being compared.
            return bad();
        }
    }
    if (!sawShard || !sawChain || !sawText) {
        error = path + ": the manifest is cut short (it lacks the shard, the chain or the chain's text)";
        return false;
    }
    return true;
}

// Problems found before the joining starts return kExitConfiguration; a failed join or copy
// returns kExitRunFailure. In both cases totals is left untouched.
int mergeShardFolders(const std::vector<std::string>& folders, const std::string& output, bool quiet,
                      RunRecord* totals, ShardFiles use) {
    const auto started = std::chrono::steady_clock::now();
    auto refuse = [](const std::string& what) {
        std::cerr << "zephor: error: " << printableLine(what) << std::endl;
        return kExitConfiguration;
    };
    if (folders.empty()) return refuse("merge: no shard folders given");
    std::vector<Manifest> manifests(folders.size());
    for (std::size_t k = 0; k < folders.size(); ++k) {
        std::string error;
        if (!readManifest(folders[k], manifests[k], error)) return refuse(error);
        // Joining into a shard's own folder would put results over the parts they are made from.
        // Normal paths also catch another spelling of the same folder, such as out and ./out.
        if (normalPath(folders[k]) == normalPath(output))
            return refuse("merge: the output folder " + output + " is the shard folder " + folders[k] +
                          "; join the shards into another folder");
    }
    const Manifest& first = manifests[0];
    // Has to come before the slots are filled: each index was checked against its own manifest's
    // count, and only equal counts make it fit the vector sized by the first one.
    for (const Manifest& m : manifests) {
        if (m.chainId != first.chainId || m.shard.count != first.shard.count ||
            m.totalEvents != first.totalEvents)
            return refuse(m.folder + " holds a shard of another run than " + first.folder +
                          " (its chain, its settings, its event count or its number of shards differ)");
    }
    // Slot k holds shard k + 1, whatever order the folders were given in. With shards 3, 1 and 4
    // of 4 given, slot 1 stays null and shard 2 is reported as missing.
    std::vector<const Manifest*> byIndex(static_cast<std::size_t>(first.shard.count), nullptr);
    for (const Manifest& m : manifests) {
        const Manifest*& slot = byIndex[static_cast<std::size_t>(m.shard.index - 1)];
        if (slot != nullptr)
            return refuse(shardName(m.shard) + " is given twice: " + slot->folder + " and " + m.folder);
        slot = &m;
    }
    std::vector<std::string> missing;
    for (std::size_t k = 0; k < byIndex.size(); ++k)
        if (byIndex[k] == nullptr) missing.push_back(std::to_string(k + 1));
    if (!missing.empty())
        return refuse("merge: " + std::string(missing.size() == 1 ? "shard " : "shards ") +
                      joinNames(missing) + " of " + std::to_string(first.shard.count) +
                      (missing.size() == 1 ? " is" : " are") + " missing; every shard of the run is needed");

    // Every file as its manifest says, and the writers' files alike in every shard.
    const Manifest& lead = *byIndex[0];
    std::map<std::string, std::pair<std::string, std::string>> copied;  // path -> shard folder, checksum
    for (const Manifest* m : byIndex) {
        for (const ManifestFile& file : m->files) {
            const std::string path = (fs::path(m->folder) / file.path).string();
            std::string checksum, error;
            std::uint64_t size = 0;
            // For a writer's file without a checksum the size alone is compared. Any other file
            // marked this way is hashed below and refused, as 16 digits never equal "-".
            if (file.checksum == kUntakenChecksum && !file.instance.empty()) {
                std::error_code sizeError;
                size = fs::file_size(path, sizeError);
                if (sizeError) return refuse("cannot read " + path + ": " + sizeError.message());
                checksum = kUntakenChecksum;
            } else if (!fileChecksum(path, checksum, size, error)) {
                return refuse(error);
            }
            if (size != file.size)
                return refuse(path + " does not match its manifest: it holds " + std::to_string(size) +
                              " bytes, the manifest says " + std::to_string(file.size));
            if (checksum != file.checksum)
                return refuse(path + " does not match its manifest: its checksum differs");
            if (file.instance.empty()) {
                // A file each shard writes alike (the display's picture of the detector) is kept once.
                const auto made = copied.emplace(file.path, std::make_pair(m->folder, file.checksum));
                // emplace keeps the entry of the lowest-numbered shard that has the file; later
                // shards are only compared with it.
                if (!made.second && made.first->second.second != file.checksum)
                    return refuse(file.path + " was written by two shards (" + made.first->second.first +
                                  " and " + m->folder + ") with different contents; it cannot be joined");
            }
        }
        auto writers = [](const Manifest& manifest) {
            std::vector<std::string> list;
            for (const ManifestFile& file : manifest.files)
                if (!file.instance.empty()) list.push_back(file.path + " (" + file.instance + ")");
            return list;
        };
        // The lead's list alone decides below what is joined, and the part paths in every shard
        // are built from it, so each shard must list the same files and instances.
        if (writers(*m) != writers(lead))
            return refuse(m->folder + " holds other written files than " + lead.folder + ": " +
                          joinNames(writers(*m)) + " against " + joinNames(writers(lead)));
    }

    std::error_code ec;
    fs::create_directories(output, ec);
    if (ec) return refuse("cannot create the output folder " + output + ": " + ec.message());
    PluginLibraries libraries;
    // One file to join and its outcome. file points into lead.files, and the report further down
    // finds the entry by that address.
    struct Joining {
        const ManifestFile* file;
        MergeHook hook;
        std::vector<std::string> parts;
        std::string target;
        bool joined = false;
        std::string error;
    };
    std::map<std::string, std::vector<Joining>> byLibrary;
    for (const ManifestFile& file : lead.files) {
        if (file.instance.empty()) continue;
        std::string error;
        pluginHandle* handle = libraries.load(file.library, error);
        if (handle == nullptr) return refuse("merge: " + file.path + ": " + error);
        // dlsym gives null when the library lacks the function. Hooks are all looked up before the
        // first thread starts, so a refusal here never destroys a running thread, which would end
        // the process.
        auto hook = reinterpret_cast<MergeHook>(::dlsym(handle->dl, kMergeHookName));
        if (hook == nullptr)
            return refuse("merge: " + file.path + ": the library " + file.library + " of instance " +
                          quote(file.instance) + " cannot join the files of shards");
        Joining joining{&file, hook, {}, (fs::path(output) / file.path).string(), false, {}};
        // Following byIndex hands the hook its parts in shard order, 1 to N, not in the order of
        // the command line.
        for (const Manifest* m : byIndex) joining.parts.push_back((fs::path(m->folder) / file.path).string());
        byLibrary[file.library].push_back(std::move(joining));
    }
    // The files of different libraries are joined at the same time, so that one's copying, another's
    // computing and their bringing to disk overlap; a library's own files one after another, as
    // a library need not be safe to call from two threads at once.
    auto joinAll = [use](std::vector<Joining>& files) {
        for (Joining& j : files) {
            // An exception leaving a thread's function would terminate the process, so a
            // std::exception becomes the file's error text instead.
            try {
                j.joined = j.hook(j.file->instance, j.parts, use, j.target, j.error);
            } catch (const std::exception& e) {
                j.error = std::string("the library threw: ") + e.what();
            }
            // The library's remaining files are not tried; they keep joined false and an empty
            // error.
            if (!j.joined) return;
        }
    };
    std::vector<std::thread> threads;
    for (auto& entry : byLibrary) {
        try {
            // A thread copies its arguments, so std::ref is needed for joinAll to record its
            // results in the map's own vectors. The map must not change while threads run.
            threads.emplace_back(joinAll, std::ref(entry.second));
        } catch (const std::system_error&) {
            joinAll(entry.second);  // no thread to be had: joined on this one
        }
    }
    // The results may be read only once every thread has ended.
    for (std::thread& thread : threads) thread.join();
    // Follows the lead's order, which is also the order within each library. The first file found
    // unjoined is therefore the one whose hook failed, not one skipped after it.
    for (const ManifestFile& file : lead.files) {
        if (file.instance.empty()) continue;
        for (const Joining& j : byLibrary[file.library]) {
            if (j.file != &file || j.joined) continue;
            std::cerr << "zephor: error: "
                      << printableLine(file.instance + ": " + (j.error.empty() ? "not joined" : j.error))
                      << std::endl;
            return kExitRunFailure;
        }
    }
    // Starts only when all hooks have succeeded. With scratch folders the file of the shard
    // recorded in copied is moved, and equal files of other shards stay where they are.
    for (const auto& [relative, from] : copied) {
        std::string error;
        if (!copyFile((fs::path(from.first) / relative).string(), (fs::path(output) / relative).string(),
                      use == ShardFiles::Scratch, error)) {
            std::cerr << "zephor: error: " << printableLine(error) << std::endl;
            return kExitRunFailure;
        }
    }

    RunRecord sum;
    for (const Manifest* m : byIndex) {
        sum.eventsRead += m->eventsRead;
        for (const auto& output : m->sent) {
            // Outputs are matched by name: an output sent 30 times in one shard and 12 times in
            // another ends as one entry of 42, at the place where it first appeared.
            auto it = std::find_if(sum.sent.begin(), sum.sent.end(),
                                   [&](const auto& e) { return e.first == output.first; });
            if (it == sum.sent.end())
                sum.sent.push_back(output);
            else
                it->second += output.second;
        }
    }
    if (totals != nullptr) *totals = sum;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!quiet)
        std::cerr << "Joined " << byIndex.size() << (byIndex.size() == 1 ? " shard" : " shards") << " ("
                  << sum.eventsRead << " events) into " << output << " in " << formatDuration(seconds)
                  << "\n";
    return kExitSuccess;
}

}  // namespace zephor_host

#include "Smelker.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "ChamberGeometry.h"
#include "DefaultFormat.h"
#include "EventColumn.h"

namespace {

// The converters mark BGO hits (and unmapped channels) with this sector number.
constexpr short kBgoSector = chamber::kUnmappedSector;
// A pad's position along its row, in mm.
constexpr double kPadRowLength = chamber::kPadRowLengthMm;
constexpr double kPadsPerRow = chamber::kPadsPerSector;
// A few hundred hits take a few kilobytes; reserving once keeps events allocation-free.
constexpr std::size_t kInitialTextCapacity = 16384;

// The column's vector when the property exists with the expected type and data;
// otherwise null, with a line unless GetProperty already reported it missing.
template <class Element>
const std::vector<Element>* lookUp(FlowEvent& event, const char* property, pf_type expected,
                                   const std::string& owner) {
    const EventColumn<Element> column = readColumn<Element>(event, property, expected, ColumnLookup::Path);
    if (column.problem == ColumnProblem::WrongType)
        std::cout << owner << ": property " << property << " has type " << pfTypeName(column.foundType())
                  << ", expected " << pfTypeName(expected) << std::endl;
    else if (column.problem == ColumnProblem::NoData)
        std::cout << owner << ": property " << property << " has no data" << std::endl;
    return column.data;
}

}  // namespace

Smelker::Smelker(const std::string& name) : PFBase(nullptr, "NoName"), bgo(false) {
    SetName(name);
    SetDescription("Create string representation of ZEPHOR event for SMELK and Morvik");
    AddInput("fevent", &Smelker::smelk, PF_EVENT, "ZEPHOR FlowEvent to transmogrify");
    AddInput("bgo", &Smelker::setBGO, PF_SHORT, "set to 1 if BGO is present");
    AddOutput("smelked", PF_CSTRING, "C-String representation");
    buffer.reserve(kInitialTextCapacity);
    std::cout << GetName() << " instantiated" << std::endl;
}

Smelker::~Smelker() { std::cout << GetName() << " deleted" << std::endl; }

void Smelker::setBGO(short* value) {
    if (value == nullptr) return;
    bgo = *value != 0;
}

void Smelker::smelk(FlowEvent* event) {
    if (event == nullptr) {
        std::cout << GetName() << ": null event ignored" << std::endl;
        return;
    }
    if (event->setupPass) return;

    Columns columns;
    if (bgo && !lookUpBgoColumns(*event, columns)) return;
    if (!lookUpHitColumns(*event, columns)) return;

    // "Timerange" is optional (only UK MIDAS events carry it), so its absence is not
    // reported for every event; an empty one is read like a missing one: time 0.
    columns.timeRange = nullptr;
    if (event->find("Timerange") != event->end()) {
        const auto* range = lookUp<unsigned long long>(*event, "Timerange", PF_VULONG, GetName());
        if (range != nullptr && !range->empty()) columns.timeRange = range;
    }

    const std::size_t hits = writableHits(columns);
    if (hits < columns.sector->size())
        std::cout << GetName() << ": hit columns of unequal length, " << hits << " hits written" << std::endl;

    writeText(columns, hits);
    SendOutput(0, const_cast<char*>(buffer.c_str()));
}

bool Smelker::lookUpBgoColumns(FlowEvent& event, Columns& columns) {
    columns.channel = lookUp<short>(event, "Channel", PF_VSHORT, GetName());
    columns.pulseHeight = lookUp<short>(event, "Pulseheight", PF_VSHORT, GetName());

    // The decoder's time stamps are 64-bit; a list of short is read as such. Missing data is
    // told before a type that is neither.
    const EventColumn<unsigned long long> time =
        readColumn<unsigned long long>(event, "Time", PF_VULONG, ColumnLookup::Path);
    columns.timeStamps = time.data;
    if (time.problem == ColumnProblem::WrongType && time.foundType() == PF_VSHORT)
        columns.shortTimes = readColumn<short>(event, "Time", PF_VSHORT).data;
    const bool noData = time.property != nullptr && time.property->data == nullptr;
    if (noData)
        std::cout << GetName() << ": property Time has no data" << std::endl;
    else if (time.problem == ColumnProblem::WrongType && columns.shortTimes == nullptr)
        std::cout << GetName() << ": property Time has type " << pfTypeName(time.foundType()) << ", expected "
                  << pfTypeName(PF_VULONG) << " or " << pfTypeName(PF_VSHORT) << std::endl;
    const bool timePresent = columns.timeStamps != nullptr || columns.shortTimes != nullptr;
    return columns.channel != nullptr && columns.pulseHeight != nullptr && timePresent;
}

bool Smelker::lookUpHitColumns(FlowEvent& event, Columns& columns) {
    columns.sector = lookUp<short>(event, "Sector", PF_VSHORT, GetName());
    columns.pad = lookUp<short>(event, "Pad", PF_VSHORT, GetName());
    columns.radius = lookUp<double>(event, "r", PF_VDOUBLE, GetName());
    columns.energy = lookUp<double>(event, "Energy", PF_VDOUBLE, GetName());
    return columns.sector != nullptr && columns.pad != nullptr && columns.radius != nullptr &&
           columns.energy != nullptr;
}

// Only the hits that every column read holds can be written.
std::size_t Smelker::writableHits(const Columns& columns) const {
    std::size_t hits = columns.sector->size();
    hits = std::min({hits, columns.pad->size(), columns.radius->size(), columns.energy->size()});
    if (bgo) {
        const std::size_t times =
            columns.timeStamps != nullptr ? columns.timeStamps->size() : columns.shortTimes->size();
        hits = std::min({hits, columns.channel->size(), columns.pulseHeight->size(), times});
    }
    return hits;
}

void Smelker::writeText(const Columns& columns, std::size_t hits) {
    buffer.clear();
    int previousSector = -1;
    for (std::size_t i = 0; i < hits; ++i) {
        const short sector = (*columns.sector)[i];
        // Without the BGO columns such a hit cannot be written, and a line under a BGO
        // header would be read as channel, time and pulse height: it is left out whole.
        if (sector == kBgoSector && !bgo) continue;

        if (sector != previousSector || previousSector < 0) {
            buffer += '#';
            if (sector == kBgoSector)
                buffer += "BGO";
            else
                appendInteger(sector);
            buffer += '\n';
        }
        previousSector = sector;

        if (sector == kBgoSector) {
            appendInteger((*columns.channel)[i]);
            buffer += '\t';
            if (columns.timeStamps != nullptr)
                appendUnsigned((*columns.timeStamps)[i]);
            else
                appendInteger((*columns.shortTimes)[i]);
            buffer += '\t';
            appendInteger((*columns.pulseHeight)[i]);
        } else {
            appendDouble((*columns.pad)[i] * kPadRowLength / kPadsPerRow);
            buffer += '\t';
            appendDouble((*columns.radius)[i]);
            buffer += '\t';
            appendDouble((*columns.energy)[i]);
        }
        buffer += '\n';
    }
    buffer += "#TIME ";
    appendUnsigned(columns.timeRange != nullptr ? columns.timeRange->front() : 0);
    buffer += "\n##\n";
}

void Smelker::appendInteger(long long value) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer.append(digits, static_cast<std::size_t>(end - digits));
}

void Smelker::appendUnsigned(unsigned long long value) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer.append(digits, static_cast<std::size_t>(end - digits));
}

void Smelker::appendDouble(double value) {
    char digits[kDefaultFormatMaxChars];
    // A pointer and a length: the iterator-pair append takes a slower general path.
    const char* end = writeDefaultFormat(value, digits);
    buffer.append(digits, static_cast<std::size_t>(end - digits));
}

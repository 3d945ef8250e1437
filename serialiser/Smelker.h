#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ChamberGeometry.h"
#include "DefaultFormatCache.h"
#include "FlowEvent.h"
#include "PFBase.h"

// Writes every ZEPHOR event as one block of text, the form in which the sibling
// programs Smelk and Morvik take events, and sends it as a C string.
class Smelker : public PFBase {
public:
    explicit Smelker(const std::string& name);
    ~Smelker() override;

    void smelk(FlowEvent* event);
    void setBGO(short* value);

    // The text of the last event written (empty before the first); it is what the
    // C string sent on "smelked" pointed to.
    std::string_view text() const { return std::string_view(buffer.data(), textLength); }

private:
    // Columns looked up for one event; a time stamp list has one of two element types.
    struct Columns {
        const std::vector<short>* sector = nullptr;
        const std::vector<short>* pad = nullptr;
        const std::vector<double>* radius = nullptr;
        const std::vector<double>* energy = nullptr;
        const std::vector<short>* channel = nullptr;
        const std::vector<short>* pulseHeight = nullptr;
        const std::vector<unsigned long long>* timeStamps = nullptr;
        const std::vector<short>* shortTimes = nullptr;
        const std::vector<unsigned long long>* timeRange = nullptr;
    };

    bool lookUpBgoColumns(FlowEvent& event, Columns& columns);
    bool lookUpHitColumns(FlowEvent& event, Columns& columns);
    std::size_t writableHits(const Columns& columns) const;
    void writeText(const Columns& columns, std::size_t hits);

    // The z text of every pad of a sector, as the number format writes it: a third of the numbers
    // of an event come from these 60.
    struct PadText {
        char text[8];
        std::size_t length;
    };
    std::array<PadText, chamber::kPadsPerSector> padTexts;
    // The other two numbers of a hit line take a few hundred values each.
    DefaultFormatCache radiusTexts;
    DefaultFormatCache energyTexts;

    bool bgo;
    // Reused for every event; it only grows, to the longest text an event of that many hits
    // can take, so that the text is written through a plain pointer without checks.
    std::vector<char> buffer;
    std::size_t textLength;  // without the terminating zero
};

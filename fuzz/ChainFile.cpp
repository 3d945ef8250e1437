// The host's chain reader: the bytes up to the first zero byte are a chain file, each further
// zero-ended piece a --set value. Every value read is then converted to every input type, as
// the host does when it configures a plug-in.
#include "ChainFile.h"

#include <algorithm>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "PFBase.h"

namespace {

void convertEverywhere(const PFBase& converter, const zephor_host::ConfigValue& value) {
    static const pf_type kTypes[] = {PF_SHORT,   PF_INT,    PF_FLOAT,  PF_DOUBLE, PF_CSTRING,
                                     PF_STRING,  PF_VSHORT, PF_VULONG, PF_VFLOAT, PF_VDOUBLE,
                                     PF_VSTRING, PF_EVENT,  PF_NONE};
    for (const pf_type type : kTypes) {
        TextValue converted;
        std::string error;
        converter.FromText(type, value.text, converted, error);
    }
    for (const zephor_host::ConfigValue& element : value.elements) convertEverywhere(converter, element);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile file("chain.toml");
    const char* text = reinterpret_cast<const char*>(data);
    const char* textEnd = std::find(text, text + size, '\0');
    const std::string chainText(text, textEnd);
    std::vector<std::string> overrides;
    for (const char* p = textEnd; p < text + size;) {
        const char* end = std::find(p + 1, text + size, '\0');
        overrides.emplace_back(p + 1, end);
        p = end;
    }
    file.write(chainText);

    zephor_host::Problems problems;
    zephor_host::ChainSpec chain = zephor_host::readChainFile(file.path(), problems);
    zephor_host::applyOverrides(chain, overrides, problems);

    static PFBase converter(nullptr, "converter");
    for (const zephor_host::InstanceSpec& instance : chain.instances)
        for (const zephor_host::InputSetting& setting : instance.inputs)
            convertEverywhere(converter, setting.value);
    return 0;
}

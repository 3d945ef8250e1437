#pragma once

// Type codes of plug-in inputs, outputs and event properties.
typedef int pf_type;

constexpr pf_type PF_SHORT = 5;
constexpr pf_type PF_INT = 7;
constexpr pf_type PF_FLOAT = 9;
constexpr pf_type PF_DOUBLE = 10;
constexpr pf_type PF_CSTRING = 13;  // the const char* itself is passed
constexpr pf_type PF_NONE = 18;     // type of a new FlowProperty
constexpr pf_type PF_STRING = 19;
constexpr pf_type PF_VSHORT = 20;
// Raw readings of the file readers: unsigned 16-bit values (UK MIDAS ADC and TDC words) and
// unsigned 32-bit words (digitiser banks).
constexpr pf_type PF_VUSHORT = 21;  // std::vector<unsigned short>
constexpr pf_type PF_VULONG = 22;  // std::vector<unsigned long long>
constexpr pf_type PF_VUINT = 23;   // std::vector<unsigned int>
constexpr pf_type PF_VFLOAT = 24;
constexpr pf_type PF_VDOUBLE = 25;
constexpr pf_type PF_VSTRING = 26;
constexpr pf_type PF_EVENT = 100;  // FlowEvent

// The type as a C++ word ("vector<double>"), "unknown type <n>" for codes not in use.
const char* pfTypeName(pf_type type);

/*
 * Builds the initial settings record from twenty rows and two built-in constraint strings. Fifteen
 * list rows are built from parallel token, display-name and inner-code arrays, and five numeric
 * rows carry no items. The row table is constexpr, and g_RcInfo points at a mutable copy of it. So
 * runtime changes go to the copy while InitialParam keeps reading the starting table. Only the two
 * duplex rows start with their items available; the other list rows offer nothing until something
 * enables items.
 */
#include "kvfiletool/rc_info.h"

#include <array>
#include <cstddef>

namespace {

// Item arrays run in parallel: token, display name, inner code by position.

const char* const kMediaValue[] = {"PlainDuplex",      "Plain",  "Inkjet",         "KestovaGlossyR",
                                   "KestovaQG30Matte", "Glossy", "Transparencies", "HagakiAtena",
                                   "HagakiUra"};
// Same length and order as kMediaValue; ListRow takes all three arrays with one N, so differing
// lengths fail to compile.
const char* const kMediaDisplay[] = {"Plain Duplex Paper",
                                     "Plain Paper",
                                     "Inkjet Paper",
                                     "Kestova QG45 Photo Paper",
                                     "Kestova QG30 Matte Paper",
                                     "Other Photo Paper",
                                     "Transparencies",
                                     "HagakiAtena",
                                     "HagakiUra"};
// Used as given; GetPjpInnerValue returns the entry at the selected position.
const int16_t kMediaInner[] = {9, 0, 1, 8, 12, 2, 3, 6, 7};

const char* const kResolutionValue[] = {"PlainFast", "PlainNormal", "Fast",
                                        "Normal",    "Photo",       "Best"};
const char* const kResolutionDisplay[] = {"Plain Fast", "Plain Normal", "Fast",
                                          "Normal",     "Photo",        "Best"};
// "Normal" and "Best" share inner code 3, so inner codes need not be unique within a row.
const int16_t kResolutionInner[] = {0, 1, 2, 3, 4, 3};

// Shared by BiDirPrint, ColorEnhance, SlowDrying and KVMirror.
const char* const kOnOffValue[] = {"OFF", "ON"};
// Four rows point at these same arrays, so their items are always identical, and changing an array
// changes all four.
const char* const kOnOffDisplay[] = {"Off", "On"};
const int16_t kOnOffInner[] = {0, 1};

// Thirty-three items, the longest row; the static_assert in ListRow needs kMaxItems to be at least
// 33.
const char* const kPaperTypeValue[] = {"A3",
                                       "KvA3_B_S",
                                       "B4_S",
                                       "Tabloid_S",
                                       "KvLedger_B_B",
                                       "A4",
                                       "KvA4_B",
                                       "Letter",
                                       "KvLetter_B",
                                       "Legal",
                                       "Executive",
                                       "B5",
                                       "A5",
                                       "A6",
                                       "KvA6_B",
                                       "KvPostC4x6_S",
                                       "KvPostC4x6_B",
                                       "KvIndexC5x8_S",
                                       "KvPhotoL_S",
                                       "KvPhotoL_B",
                                       "KvPhoto2L_S",
                                       "KvPhoto2L_B",
                                       "Postcard",
                                       "KvHagaki_B",
                                       "DoublePostcardRotated",
                                       "EnvC5",
                                       "EnvDL",
                                       "Env10",
                                       "EnvMonarch",
                                       "EnvYou4",
                                       "EnvChou3",
                                       "EnvChou4",
                                       "EnvKaku2"};
const char* const kPaperTypeDisplay[] = {"A3",
                                         "A3 (Borderless)",
                                         "JB4",
                                         "Tabloid",
                                         "Tabloid (Borderless)",
                                         "A4",
                                         "A4 (Borderless)",
                                         "Letter",
                                         "US Letter (Borderless)",
                                         "Legal",
                                         "Executive",
                                         "JIS B5",
                                         "A5",
                                         "A6",
                                         "A6 (Borderless)",
                                         "4 x 6 in",
                                         "4 x 6 (Borderless)",
                                         "5 x 8 in",
                                         "3.5 x 5 in",
                                         "3.5 x 5 in (Borderless)",
                                         "5 x 7 in",
                                         "5 x 7 in (Borderless)",
                                         "Postcard 1",
                                         "Postcard 1 (Borderless)",
                                         "Postcard 2 (Double)",
                                         "C5 Envelope",
                                         "DL Envelope",
                                         "Com-10",
                                         "Monarch",
                                         "Y4 Envelope",
                                         "N3 Envelope",
                                         "N4 Envelope",
                                         "K2 Envelope"};
// Some positions share a code (positions 5 and 6 are both 9), so a position cannot be recovered
// from its inner code alone.
const int16_t kPaperTypeInner[] = {8,  290, 12, 3,  285, 9,   9,   1,   1,   4,   7,
                                   13, 11,  70, 70, 265, 265, 266, 272, 272, 273, 273,
                                   43, 43,  82, 28, 27,  20,  37,  91,  73,  74,  71};

const char* const kThickValue[] = {"Regular", "Thick", "Env"};
const char* const kThickDisplay[] = {"Regular", "Thick", "Envelope"};
const int16_t kThickInner[] = {0, 2, 4};

const char* const kSourceValue[] = {"AutoSelect", "Tray1", "Tray2"};
const char* const kSourceDisplay[] = {"Auto Select", "Tray 1", "Tray 2"};
const int16_t kSourceInner[] = {0, 1, 2};

const char* const kColorValue[] = {"Color", "Mono"};
const char* const kColorDisplay[] = {"Color", "Grayscale"};
const int16_t kColorInner[] = {0, 1};

const char* const kMatchValue[] = {"Natural", "Vivid", "None"};
const char* const kMatchDisplay[] = {"Natural", "Vivid", "None"};
// Codes do not follow position here: "None", last in the list, maps to 0.
const int16_t kMatchInner[] = {1, 2, 0};

const char* const kJpegValue[] = {"Recommended", "QualityPrior", "SpeedPrior"};
const char* const kJpegDisplay[] = {"Recommended Setting", "Improved Print Quality",
                                    "Improved Print Speed"};
const int16_t kJpegInner[] = {2, 0, 3};

const char* const kHalfToneValue[] = {"Diffusion", "Dither"};
const char* const kHalfToneDisplay[] = {"Diffusion", "Dither"};
const int16_t kHalfToneInner[] = {1, 0};

const char* const kDuplexValue[] = {"None", "DuplexNoTumble", "DuplexTumble"};
const char* const kDuplexDisplay[] = {"Off", "Long-Edge Binding", "Short-Edge Binding"};
const int16_t kDuplexInner[] = {0, 1, 2};

const char* const kDuplexModeValue[] = {"Normal", "Duplex1", "Duplex2"};
const char* const kDuplexModeDisplay[] = {"Normal", "Duplex 1 (Slower print speed)",
                                          "Duplex 2 (Slower print speed & less ink)"};
const int16_t kDuplexModeInner[] = {0, 1, 2};

// N is deduced from the arrays, so nCount always equals the array length, and the three arrays
// must agree in size.
template <size_t N>
constexpr Param ListRow(const char* pszName, const char* pszOption, const char* const (&aValue)[N],
                        const char* const (&aDisplay)[N], const int16_t (&aInner)[N],
                        int16_t nInitial, bool bAllAvailable = false) {
  // anEnable has kMaxItems slots, so a longer list would not fit.
  static_assert(N <= kMaxItems);
  // Fields go in declaration order, with display names before tokens. The availability array
  // starts all zero, nMin, nMax and nValue start at 0, and nInitial becomes the selection.
  Param param{pszName, pszOption, static_cast<int16_t>(N), aDisplay, aValue, aInner, {}, 0, 0,
              0,       nInitial};
  if (bAllAvailable) {
    // Only the first N slots are enabled; the slots from N upward stay 0.
    for (size_t i = 0; i < N; ++i) param.anEnable[i] = 1;
  }
  return param;
}

constexpr Param NumericRow(const char* pszName, const char* pszOption) {
  // No items and a selection of -1: IsListRow is false, HasValidSelection fails and SelectItem
  // finds no token.
  return Param{pszName, pszOption, 0, nullptr, nullptr, nullptr, {}, 0, 0, 0, -1};
}

// Row order is significant: kinds, the rc file's line order and several
// fixed row numbers depend on it.
constexpr std::array<Param, kParamCount> kInitialParams = {
    ListRow("Media", "-md", kMediaValue, kMediaDisplay, kMediaInner, 0),
    ListRow("BResolution", "-reso", kResolutionValue, kResolutionDisplay, kResolutionInner, 2),
    ListRow("BiDirPrint", "-bidir", kOnOffValue, kOnOffDisplay, kOnOffInner, 1),
    ListRow("PaperType", "-pt", kPaperTypeValue, kPaperTypeDisplay, kPaperTypeInner, 0),
    ListRow("PaperThick", "-thick", kThickValue, kThickDisplay, kThickInner, 0),
    ListRow("PaperSource", "-feed", kSourceValue, kSourceDisplay, kSourceInner, 0),
    ListRow("ColorOrMono", "-corm", kColorValue, kColorDisplay, kColorInner, 1),
    ListRow("ColorMatch", "-cm", kMatchValue, kMatchDisplay, kMatchInner, 0),
    ListRow("JpegPrinting", "-jpeg", kJpegValue, kJpegDisplay, kJpegInner, 0),
    ListRow("HalfTone", "-ht", kHalfToneValue, kHalfToneDisplay, kHalfToneInner, 0),
    ListRow("ColorEnhance", "-ce", kOnOffValue, kOnOffDisplay, kOnOffInner, 0),
    ListRow("SlowDrying", "-sd", kOnOffValue, kOnOffDisplay, kOnOffInner, 0),
    ListRow("KVMirror", "-mirro", kOnOffValue, kOnOffDisplay, kOnOffInner, 0),
    ListRow("KVDuplex", "-duplex", kDuplexValue, kDuplexDisplay, kDuplexInner, 0, true),
    ListRow("KVDuplexMode", "-duplexmode", kDuplexModeValue, kDuplexModeDisplay, kDuplexModeInner,
            0, true),
    NumericRow("Brightness", "-brit"),
    NumericRow("Contrast", "-cont"),
    NumericRow("RedKey", "-red"),
    NumericRow("GreenKey", "-green"),
    NumericRow("BlueKey", "-blue"),
};

// Constant-initialised copy: no code runs at start-up to build the record.
std::array<Param, kParamCount> g_aParams = kInitialParams;

// Both constraint strings are stored as written and become the first entries of the record's
// constraint list.
constexpr char kResolutionConstraint[] =
    "PaperType={A4_B,Letter_B,A6_B,Photo_B,IndexCard_B,PhotoL_B,Photo2L_B,Hagaki_B}"
    "*RResolution={300,600,750,1200,1200x2400}";
constexpr char kMediaConstraint[] =
    "PaperType={A4_B,Letter_B,A6_B,Photo_B,IndexCard_B,PhotoL_B,Photo2L_B,Hagaki_B}"
    "*Media={PlainPaper,InkjetPaper,GlossyPaper,SlowDryingPaper}";

// Has kConstraintRoom slots, with the first two filled and the rest null by aggregate
// initialisation.
const char* g_apszConstraints[kConstraintRoom] = {kResolutionConstraint, kMediaConstraint};

}  // namespace

// The same two pointers as the start of g_apszConstraints, so a pointer comparison against the
// record's list succeeds.
const char* const kBuiltinConstraints[2] = {kResolutionConstraint, kMediaConstraint};

// Points at the mutable copy, not kInitialParams, and starts both constraint counts at 2 to match
// the two filled slots; the two leading members are value-initialised.
RcInfo g_RcInfo = {
    {}, {}, kParamCount, g_aParams.data(), 2, 2, g_apszConstraints,
};

// Reads the constexpr table, so it gives a row's starting state whatever has since been written to
// g_RcInfo; nRow must lie in 0..kParamCount-1.
const Param& InitialParam(int nRow) { return kInitialParams[static_cast<size_t>(nRow)]; }

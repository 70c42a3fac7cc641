// Finding, reading and changing the parameter rows of the settings record.
//
// Results are local codes, not error codes: 0 success, -1 not found,
// -2 not available, -3 out of range. Only SetPrinterOption reports to the user.
#pragma once

#include <cstdint>

#include "kvfiletool/rc_info.h"

inline constexpr int PARAM_TYPE_LIST = 0;
inline constexpr int PARAM_TYPE_RANGE = 1;
inline constexpr int PARAM_TYPE_NONE = 3;  // 2 is never returned

inline constexpr int kResultNotFound = -1;
inline constexpr int kResultNotAvailable = -2;
inline constexpr int kResultOutOfRange = -3;

// The first row of g_RcInfo whose option equals `pszOption` exactly, or -1.
int FindParamByOption(const char* pszOption);

// The kind of row `nIndex`, decided by its number alone: rows 0-12 list,
// 15-19 range, everything else (13, 14, out of bounds) none.
int GetParamType(int nIndex, const RcInfo* pRcInfo);

// Selects the first item of row `nIndex` (0..19, unchecked) whose token
// equals `pszToken`. With `nCheck` set, an unavailable item is refused with
// -2 and leaves the row without a selection. -1 (nothing changed) when no
// token matches.
int SelectItem(int nIndex, const char* pszToken, RcInfo* pRcInfo, int nCheck);

// SelectItem with the availability check on.
int SelectPermittedItem(int nIndex, const char* pszToken, RcInfo* pRcInfo);

// Converts `pszText` (saturating 32-bit base-10) and stores its low 16 bits in
// row `nIndex` (0..19, unchecked). With `nCheck` set, a value outside
// nMin..nMax (compared at 32 bits) gives -3 and leaves nValue unchanged.
int SetNumericalParam(int nIndex, const char* pszText, RcInfo* pRcInfo, int nCheck);

// Part of the module interface; the tool does not call it.
// Writes the current setting of row `nIndex` as text into `pszBuf` when it
// is shorter than `nSize` - 1; otherwise, or for a row without a valid
// setting, returns -1 and leaves the buffer untouched.
int16_t GetParamItemValue(int nIndex, const RcInfo* pRcInfo, char* pszBuf, int nSize);

// Part of the module interface; the tool does not call it.
// The inner code of the selected item of row `nIndex` (0..19, unchecked).
// The row must have a selection.
int16_t GetPjpInnerValue(int nIndex, const RcInfo* pRcInfo);

// Part of the module interface; the tool does not call it.
// The token selected in the row whose key is `pszKey`, or null for no such
// row, a numeric row or a row without a selection. Points into the table.
const char* GetSelectedItemName(const char* pszKey, const RcInfo* pRcInfo);

// Whether `param` takes an item token rather than a number: the rows with
// items (0..14), whatever the function list says of them; the others
// (15..19) hold a number.
inline bool IsListRow(const Param& param) { return param.nCount > 0; }

// Whether the list row `param` has an item selected: reading and the
// command line keep one, but a refused item leaves the row without.
inline bool HasValidSelection(const Param& param) {
  return param.nIndex >= 0 && param.nIndex < param.nCount;
}

// Whether the model offers item `nItem` of `param` (0 <= nItem < nCount) on
// the command line.
inline bool IsItemOffered(const Param& param, int nItem) { return param.anEnable[nItem] == 1; }

// The positions of the items of `param` the model offers, in table order:
//   for (const int nItem : OfferedItems(param)) ...
class OfferedItems {
 public:
  class Iterator {
   public:
    Iterator(const Param& param, int nItem) : pParam_(&param), nItem_(nItem) { Skip(); }
    int operator*() const { return nItem_; }
    Iterator& operator++() {
      ++nItem_;
      Skip();
      return *this;
    }
    bool operator==(const Iterator& other) const { return nItem_ == other.nItem_; }

   private:
    void Skip() {
      while (nItem_ < pParam_->nCount && !IsItemOffered(*pParam_, nItem_)) ++nItem_;
    }
    const Param* pParam_;
    int nItem_;
  };

  explicit OfferedItems(const Param& param) : param_(param) {}
  Iterator begin() const { return {param_, 0}; }
  Iterator end() const { return {param_, param_.nCount}; }
  bool empty() const { return begin() == end(); }

 private:
  const Param& param_;
};

// Whether the model allows what `param` holds now: an available selected
// item, or a value within nMin..nMax. A list row without a valid selection
// holds nothing allowed.
bool IsCurrentSettingAllowed(const Param& param);

// Part of the module interface; the tool does not call it.
// Handles "-P <printer>" in ppszArgs[1] and ppszArgs[2]: copies the name into
// szPrinter and returns 0. Any other option, or a name over 31 characters,
// is reported as an invalid option and returns 2.
int SetPrinterOption(const char* const* ppszArgs, RcInfo* pRcInfo);

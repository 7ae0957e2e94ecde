// A toy plug-in for the host core's tests: it exports FourDPackex and drives every callback
// operation the way a plug-in does (a copy of each array record, changed only through the array
// operations, written back), plus a few deliberate breaches of the host's rules.
//
// Selectors of the command catalogue, with toy meanings the host tests can check:
//   1  CmdDeleteRecord       what parameter 3 says it does to the in parameters 2 and 3:
//                            "replace" REPLACE_TEXT 2 by 2 + "!"; "same" REPLACE_TEXT 2 by its
//                            own text; "poke" writes 'X' over the first unit of 3 in place;
//                            "clear" sets 2 to no units (its text lost); other: nothing.
//                            Result -1
//   3  CmdWriteMasterDetail  result = total length of elements 1 ... count of parameter 5, read
//                            with READ_TEXT_ELEMENT (elements outside the array read as empty);
//                            option (parameter 3) 1 also writes "zz" into element 1 of 5, 2 sets
//                            the current element of 5 to 9, 3 resizes 5 to one element and writes
//                            it back, 4 REPLACE_TEXTs the master (4) by its own text
//   2  CmdConfirmDocument    breaks the rules: adds 1 to its in parameter 3; result 0
//   4  CmdNewRecord          parameter 2 = "new:" + parameter 1; result 0
//   8  CmdScanNext           "end" gives result -16 and no change; else appends "+", result 1
//   11 CmdListFields         splits parameter 1 at ',': parameter 2 the parts, parameter 3 their
//                            lengths; an empty text leaves both arrays as they came; result n
//   12 CmdGetVersion         result 777
//   13 CmdAddressFromBytes   parameter 1 = sum of parameters 2 ... 5; no result
//   14 CmdAddressFromText    parameter 2 = number of units; result = first unit (0 if empty)
//   15 CmdAddressToText      parameter 2 = "#" + decimal of parameter 1; no result
//   16 CmdSetFieldValue      parameter 1 = parameter 1 + parameter 2 + "=" + parameter 3;
//                            result = the new length
//   17 CmdGetFieldValue      parameter 3 = parameter 2 + "@" + parameter 1; result 0
//   19 CmdReadRecord         parameter 5 = the host folder (HOST_FOLDER); result = its error
//   22 CmdListServers        the four arrays get 2 elements: "s1" "s2"; i; 100 i; 1000 i; result 2
//   other 1 ... 24           result = -selector, nothing else
// Test selectors (parameters in order; "error" is the error word the host answered):
//   100 (text, text out)     REPLACE_TEXT parameter 2 by the units of parameter 1; result error
//   101 (array, long n)      RESIZE_ARRAY to n; result error
//   102 (text array, long i, text t)  NEW_TEXT t, WRITE_TEXT_ELEMENT i; on a refusal FREE_TEXT it;
//                            result = the write's error
//   103 (long array, long i, long v)  WRITE_LONG_ELEMENT; result error
//   104 (array, long i, text out, long out)  READ_TEXT_ELEMENT: its units into parameter 3, its
//                            length into parameter 4; result error
//   105 (array, long i, long out)  READ_LONG_ELEMENT into parameter 3; result error
//   106 (text out)           HOST_FOLDER into parameter 1, then FREE_TEXT; result error
//   107 ()                   NEW_TEXT "kept" and keeps it (a breach); result error
//   108 (array, long n)      RESIZE_ARRAY of a copy that is not written back (a breach)
//   109 ()                   an unknown operation code; result error
//   110 (text)               FREE_TEXT of parameter 1 (not the plug-in's); result error
//   111 ()                   NEW_TEXT, FREE_TEXT it, FREE_TEXT a stale copy of its record, then
//                            FREE_TEXT the freed record again; result = the stale free's error,
//                            or 1 when the first or the last free failed
//   112 (text array, long i) WRITE_TEXT_ELEMENT of units the host never made; result error
//   113 (text array, long n) RESIZE_ARRAY to n, then "e<i>" into each element i = -1 ... n + 1
//                            (NEW_TEXT, WRITE_TEXT_ELEMENT, FREE_TEXT on a refusal); result =
//                            the number of refused writes, or the resize error
//   114 (text)               REPLACE_TEXT of parameter 1 by its own units; result error
//   115 (text)               writes 999 into the length field of parameter 1 (a breach)
//   116 (text)               puts a NEW_TEXT's units into parameter 1 directly (a breach)
#include <cstdint>
#include <string>

#include "korva/host_abi.h"

namespace {

KorvaHostCallback g_callback = nullptr;

template <typename Area>
int16_t Op(int32_t operation, Area* area) {
  area->error = 0x7777;  // the host must set it
  g_callback(operation, area);
  return area->error;
}

std::u16string Units(const KorvaUnichar* units) {
  std::u16string out;
  if (units == nullptr) return out;
  for (size_t i = 0; units[i] != 0; ++i) out.push_back(units[i]);
  return out;
}

const KorvaUnichar* U(const std::u16string& s) {
  return reinterpret_cast<const KorvaUnichar*>(s.c_str());
}
const KorvaUnichar* U(const char16_t* s) {
  return reinterpret_cast<const KorvaUnichar*>(s);
}

KorvaText* TextParam(void** params, int n) {
  return static_cast<KorvaText*>(params[n - 1]);
}
int32_t* LongParam(void** params, int n) {
  return static_cast<int32_t*>(params[n - 1]);
}
KorvaArray* ArrayParam(void** params, int n) {
  return static_cast<KorvaArray*>(params[n - 1]);
}
std::u16string TextOf(void** params, int n) {
  return Units(TextParam(params, n)->units);
}

int16_t Replace(KorvaText* text, const std::u16string& s) {
  KorvaReplaceTextArea area{0, text, U(s)};
  return Op(KORVA_OP_REPLACE_TEXT, &area);
}

int16_t Resize(KorvaArray* array, int32_t count) {
  KorvaResizeArrayArea area{0, array, count};
  return Op(KORVA_OP_RESIZE_ARRAY, &area);
}

// NEW_TEXT s and WRITE_TEXT_ELEMENT it at i; a refused text is freed again.
int16_t PutText(KorvaArray* array, int32_t index, const std::u16string& s) {
  KorvaNewTextArea made{0, U(s), {}};
  if (Op(KORVA_OP_NEW_TEXT, &made) != 0) return made.error;
  KorvaWriteTextElementArea write{0, array, index, made.text};
  int16_t error = Op(KORVA_OP_WRITE_TEXT_ELEMENT, &write);
  if (error != 0) {
    KorvaFreeTextArea free_area{0, &made.text};
    Op(KORVA_OP_FREE_TEXT, &free_area);
  }
  return error;
}

int16_t PutLong(KorvaArray* array, int32_t index, int32_t value) {
  KorvaWriteLongElementArea area{0, array, index, value};
  return Op(KORVA_OP_WRITE_LONG_ELEMENT, &area);
}

std::u16string Decimal(long long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

void Catalogue(int32_t selector, void** p, int32_t* result) {
  switch (selector) {
    case 1: {
      const std::u16string what = TextOf(p, 3);
      KorvaText* archive = TextParam(p, 2);
      if (what == u"replace") {
        Replace(archive, TextOf(p, 2) + u"!");
      } else if (what == u"same") {
        Replace(archive, TextOf(p, 2));
      } else if (what == u"poke") {
        TextParam(p, 3)->units[0] = 'X';
      } else if (what == u"clear") {
        *archive = KorvaText{nullptr, 0, archive->host};
      }
      *result = -1;
      return;
    }
    case 2:
      *LongParam(p, 3) += 1;
      *result = 0;
      return;
    case 3: {
      KorvaArray details = *ArrayParam(p, 5);
      int32_t total = 0;
      for (int32_t i = 1; i <= *LongParam(p, 6); ++i) {
        KorvaReadTextElementArea area{0, &details, i, nullptr, 0};
        Op(KORVA_OP_READ_TEXT_ELEMENT, &area);
        total += area.length;
      }
      switch (*LongParam(p, 3)) {
        case 1:
          PutText(&details, 1, u"zz");
          break;
        case 2:
          ArrayParam(p, 5)->current = 9;
          break;
        case 3:
          Resize(&details, 1);
          *ArrayParam(p, 5) = details;
          break;
        case 4:
          Replace(TextParam(p, 4), TextOf(p, 4));
          break;
        default:
          break;
      }
      *result = total;
      return;
    }
    case 4:
      Replace(TextParam(p, 2), u"new:" + TextOf(p, 1));
      *result = 0;
      return;
    case 8:
      if (TextOf(p, 1) == u"end") {
        *result = -16;
        return;
      }
      Replace(TextParam(p, 1), TextOf(p, 1) + u"+");
      *result = 1;
      return;
    case 11: {
      std::u16string all = TextOf(p, 1);
      KorvaArray names = *ArrayParam(p, 2);
      KorvaArray lengths = *ArrayParam(p, 3);
      int32_t n = 0;
      if (!all.empty()) {
        std::u16string parts[64];
        for (char16_t c : all) {
          if (c == u',') {
            ++n;
          } else if (n < 64) {
            parts[n].push_back(c);
          }
        }
        ++n;
        Resize(&names, n);
        Resize(&lengths, n);
        for (int32_t i = 0; i < n && i < 64; ++i) {
          PutText(&names, i + 1, parts[i]);
          PutLong(&lengths, i + 1, static_cast<int32_t>(parts[i].size()));
        }
      }
      *ArrayParam(p, 2) = names;
      *ArrayParam(p, 3) = lengths;
      *result = n;
      return;
    }
    case 12:
      *result = 777;
      return;
    case 13:
      *LongParam(p, 1) = *LongParam(p, 2) + *LongParam(p, 3) + *LongParam(p, 4) + *LongParam(p, 5);
      return;
    case 14: {
      std::u16string text = TextOf(p, 1);
      *LongParam(p, 2) = static_cast<int32_t>(text.size());
      *result = text.empty() ? 0 : text[0];
      return;
    }
    case 15:
      Replace(TextParam(p, 2), u"#" + Decimal(*LongParam(p, 1)));
      return;
    case 16: {
      std::u16string joined = TextOf(p, 1) + TextOf(p, 2) + u"=" + TextOf(p, 3);
      Replace(TextParam(p, 1), joined);
      *result = static_cast<int32_t>(joined.size());
      return;
    }
    case 17:
      Replace(TextParam(p, 3), TextOf(p, 2) + u"@" + TextOf(p, 1));
      *result = 0;
      return;
    case 19: {
      KorvaHostFolderArea area{0, {}};
      *result = Op(KORVA_OP_HOST_FOLDER, &area);
      if (*result != 0) return;
      Replace(TextParam(p, 5), Units(area.text.units));
      KorvaFreeTextArea free_area{0, &area.text};
      Op(KORVA_OP_FREE_TEXT, &free_area);
      return;
    }
    case 22: {
      KorvaArray arrays[4];
      for (int i = 0; i < 4; ++i) {
        arrays[i] = *ArrayParam(p, i + 1);
        Resize(&arrays[i], 2);
      }
      for (int32_t i = 1; i <= 2; ++i) {
        PutText(&arrays[0], i, u"s" + Decimal(i));
        PutLong(&arrays[1], i, i);
        PutLong(&arrays[2], i, 100 * i);
        PutLong(&arrays[3], i, 1000 * i);
      }
      for (int i = 0; i < 4; ++i) *ArrayParam(p, i + 1) = arrays[i];
      *result = 2;
      return;
    }
    default:
      *result = -selector;
      return;
  }
}

void TestSelector(int32_t selector, void** p, int32_t* result) {
  switch (selector) {
    case 100: {
      KorvaReplaceTextArea area{0, TextParam(p, 2), TextParam(p, 1)->units};
      *result = Op(KORVA_OP_REPLACE_TEXT, &area);
      return;
    }
    case 101: {
      KorvaArray copy = *ArrayParam(p, 1);
      *result = Resize(&copy, *LongParam(p, 2));
      *ArrayParam(p, 1) = copy;
      return;
    }
    case 102: {
      KorvaArray copy = *ArrayParam(p, 1);
      *result = PutText(&copy, *LongParam(p, 2), TextOf(p, 3));
      *ArrayParam(p, 1) = copy;
      return;
    }
    case 103: {
      KorvaArray copy = *ArrayParam(p, 1);
      *result = PutLong(&copy, *LongParam(p, 2), *LongParam(p, 3));
      *ArrayParam(p, 1) = copy;
      return;
    }
    case 104: {
      KorvaArray copy = *ArrayParam(p, 1);
      KorvaReadTextElementArea area{0, &copy, *LongParam(p, 2), nullptr, -1};
      *result = Op(KORVA_OP_READ_TEXT_ELEMENT, &area);
      if (area.units == nullptr) {
        *result = 1;  // the host must always answer units
        return;
      }
      Replace(TextParam(p, 3), Units(area.units));
      *LongParam(p, 4) = area.length;
      return;
    }
    case 105: {
      KorvaArray copy = *ArrayParam(p, 1);
      KorvaReadLongElementArea area{0, &copy, *LongParam(p, 2), -1};
      *result = Op(KORVA_OP_READ_LONG_ELEMENT, &area);
      *LongParam(p, 3) = area.value;
      return;
    }
    case 106: {
      KorvaHostFolderArea area{0, {}};
      *result = Op(KORVA_OP_HOST_FOLDER, &area);
      if (*result != 0) return;
      Replace(TextParam(p, 1), Units(area.text.units));
      KorvaFreeTextArea free_area{0, &area.text};
      Op(KORVA_OP_FREE_TEXT, &free_area);
      return;
    }
    case 107: {
      KorvaNewTextArea area{0, U(u"kept"), {}};
      *result = Op(KORVA_OP_NEW_TEXT, &area);
      return;
    }
    case 108: {
      KorvaArray copy = *ArrayParam(p, 1);
      *result = Resize(&copy, *LongParam(p, 2));
      return;
    }
    case 109: {
      struct {
        int16_t error;
        int32_t words[4];
      } area{};
      *result = Op(-9999, &area);
      return;
    }
    case 110: {
      KorvaFreeTextArea area{0, TextParam(p, 1)};
      *result = Op(KORVA_OP_FREE_TEXT, &area);
      return;
    }
    case 111: {
      KorvaNewTextArea made{0, U(u"x"), {}};
      Op(KORVA_OP_NEW_TEXT, &made);
      KorvaText stale = made.text;
      KorvaFreeTextArea first{0, &made.text};
      KorvaFreeTextArea again{0, &stale};
      KorvaFreeTextArea last{0, &made.text};
      int16_t e1 = Op(KORVA_OP_FREE_TEXT, &first);
      int16_t e2 = Op(KORVA_OP_FREE_TEXT, &again);
      int16_t e3 = Op(KORVA_OP_FREE_TEXT, &last);
      *result = (e1 != 0 || e3 != 0 || made.text.units != nullptr) ? 1 : e2;
      return;
    }
    case 112: {
      static KorvaUnichar mine[] = {'m', 'i', 'n', 'e', 0};
      KorvaArray copy = *ArrayParam(p, 1);
      KorvaWriteTextElementArea area{0, &copy, *LongParam(p, 2), KorvaText{mine, 4, 0}};
      *result = Op(KORVA_OP_WRITE_TEXT_ELEMENT, &area);
      *ArrayParam(p, 1) = copy;
      return;
    }
    case 113: {
      KorvaArray copy = *ArrayParam(p, 1);
      const int32_t n = *LongParam(p, 2);
      int16_t error = Resize(&copy, n);
      if (error != 0) {
        *result = error;
      } else {
        int32_t refused = 0;
        for (int32_t i = -1; i <= n + 1; ++i) {
          if (PutText(&copy, i, u"e" + Decimal(i)) != 0) ++refused;
        }
        *result = refused;
      }
      *ArrayParam(p, 1) = copy;
      return;
    }
    case 114: {
      KorvaText* text = TextParam(p, 1);
      KorvaReplaceTextArea area{0, text, text->units};
      *result = Op(KORVA_OP_REPLACE_TEXT, &area);
      return;
    }
    case 115:
      TextParam(p, 1)->length = 999;
      *result = 0;
      return;
    case 116: {
      KorvaNewTextArea made{0, U(u"sneaky"), {}};
      *result = Op(KORVA_OP_NEW_TEXT, &made);
      *TextParam(p, 1) = made.text;
      return;
    }
    default:
      return;
  }
}

}  // namespace

extern "C"
#ifdef _WIN32
    __declspec(dllexport)
#else
    __attribute__((visibility("default")))
#endif
        void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data, int32_t* result) {
  (void)data;
  if (selector == KORVA_SELECTOR_INIT || selector == KORVA_SELECTOR_INIT_ALT) {
    auto* words = static_cast<uintptr_t*>(block);
    g_callback = reinterpret_cast<KorvaHostCallback>(words[KORVA_INIT_CALLBACK_INDEX]);
    words[KORVA_INIT_ANSWER_INDEX] = KORVA_INIT_ANSWER;
    return;
  }
  auto** params = static_cast<void**>(block);
  if (selector >= 1 && selector <= 24) {
    Catalogue(selector, params, result);
  } else if (selector >= 100) {
    TestSelector(selector, params, result);
  }
}

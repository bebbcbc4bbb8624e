#include "installer/form_check.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "cfgtool/cfgtool.h"
#include "installer/settings_load.h"
#include "installer/template.h"
#include "platform/text_file.h"

namespace installer {
namespace {

// The reader reads this much of a line and skips the rest.
constexpr size_t kReadLine = common::kShortStringMax;

// Every setting the configuration reader can give a value, for comparing
// what two texts read back as.
std::vector<ShortString*> Texts(Settings& s) {
  return {&s.MyCall,   &s.BBSCall,    &s.ListDir,
          &s.ListFile, &s.ListFormat, &s.EscChar};
}
std::vector<ListSetting*> Lists(Settings& s) {
  return {&s.Receive, &s.Exclude, &s.RXSubject, &s.ExclSubj,
          &s.RxTo,    &s.RxFrom,  &s.RxToBBS};
}
std::vector<bool*> Flags(Settings& s) {
  return {&s.SaveExcludes, &s.AutoFwdExcludes, &s.ExcludeOwn,    &s.Rescan,
          &s.RescanAll,    &s.Convert,         &s.DefaultConfig, &s.Verbose};
}

// What the settings as they stand give back through the template and the
// reader: the reader's result and the settings it leaves (a setting the
// file does not mention keeps its value).
struct ReadBack {
  int16_t status = 0;
  std::string expanded;  // the text that was read
  Settings read;
};

// The template's text, read once: every trial expands it in memory.
int ReadTemplate(std::string_view template_name, std::string* text) {
  text->clear();
  std::array<char, 4096> buffer;
  platform::TextIn in;
  int error = platform::OpenTextIn(in, std::string(template_name), buffer);
  if (error != 0) return error;
  char c;
  while (platform::ReadTextChar(in, &c)) text->push_back(c);
  error = in.pending_error;
  int e = platform::CloseTextIn(in);
  return error != 0 ? error : e;
}

void ReadBackOf(const std::string& template_text, std::string_view output_name,
                ReadBack* r) {
  r->expanded = ExpandTemplateText(template_text);
  r->read = settings;
  RegisterSettingsKeywords(r->read);
  r->status = cfgtool::CfgReadText(output_name, r->expanded);
}

// Replaces every stand-in text in text by its value.
struct Substitution {
  std::vector<std::string> stand_ins;
  std::vector<std::string> values;

  std::string Apply(const std::string& text) const {
    std::string out;
    for (size_t i = 0; i < text.size();) {
      size_t n = 0;
      for (; n < stand_ins.size(); ++n) {
        if (!stand_ins[n].empty() &&
            text.compare(i, stand_ins[n].size(), stand_ins[n]) == 0) {
          break;
        }
      }
      if (n < stand_ins.size()) {
        out += values[n];
        i += stand_ins[n].size();
      } else {
        out += text[i++];
      }
    }
    return out;
  }
};

// Whether `got` is what `base` (read back with stand-ins) becomes with the
// stand-ins replaced by their values.
bool SameAs(ReadBack& base, ReadBack& got, const Substitution& sub) {
  if (got.status != 0) return false;
  Settings& a = base.read;
  Settings& b = got.read;
  std::vector<ShortString*> ta = Texts(a), tb = Texts(b);
  for (size_t i = 0; i < ta.size(); ++i) {
    if (sub.Apply(ta[i]->str()) != tb[i]->str()) return false;
  }
  std::vector<ListSetting*> la = Lists(a), lb = Lists(b);
  for (size_t i = 0; i < la.size(); ++i) {
    if (la[i]->count != lb[i]->count) return false;
    for (int e = 1; e <= la[i]->count && e <= kListCapacity; ++e) {
      if (sub.Apply(la[i]->element(e).str()) != lb[i]->element(e).str()) {
        return false;
      }
    }
  }
  std::vector<bool*> fa = Flags(a), fb = Flags(b);
  for (size_t i = 0; i < fa.size(); ++i) {
    if (*fa[i] != *fb[i]) return false;
  }
  return a.Silent == b.Silent;
}

// The length of line `number` (from 1) of text, read whole.
size_t LineLength(const std::string& text, unsigned long number) {
  std::string bytes(text);
  platform::TextIn in;
  platform::OpenTextInMemory(in, bytes);
  std::string line;
  for (unsigned long n = 1; n <= number && !platform::TextAtEnd(in); ++n) {
    platform::ReadTextLine(in, &line, SIZE_MAX);
  }
  platform::CloseTextIn(in);
  return line.size();
}

std::string Message(const FormValue& v, const std::string& edited,
                    int16_t status, const std::string& expanded,
                    std::string_view output_name) {
  const std::string name(v.name);
  const std::string file(output_name);
  if (edited.find('"') != std::string::npos) {
    return name + ": a double quote (\") cannot be saved in " + file + ".";
  }
  if (status == -9) {
    size_t length = LineLength(
        expanded, std::strtoul(cfgtool::CfgErrArg2.str().c_str(), nullptr, 10));
    if (length > kReadLine) {
      const size_t over = length - kReadLine;
      return name + ": " + std::to_string(over) +
             (over == 1 ? " character" : " characters") +
             " too long for a line of " + file + ".";
    }
  }
  return name + ": " + file + " would not give this text back as typed.";
}

// The letters of a list format's columns; a blank is an ignored column.
constexpr std::string_view kColumnLetters = "NPITBFYMDS";

std::string ListFormatFault(std::string_view name, std::string_view format) {
  const std::string label(name);
  for (char c : format) {
    if (c != ' ' && kColumnLetters.find(c) == std::string_view::npos) {
      return label + ": \"" + std::string(1, c) +
             "\" is no column letter (N P I T B F Y M D S or blank).";
    }
  }
  if (format.find('N') == std::string_view::npos) {
    return label + " has no N (message number) column: nothing would be filed.";
  }
  if (format.find('I') == std::string_view::npos) {
    return label + " has no I (size) column: nothing would be filed.";
  }
  return "";
}

}  // namespace

ValueFault CheckNeededValues(std::string_view output_name,
                             const std::vector<FormValue>& values) {
  ValueFault fault;
  for (size_t i = 0; i < values.size(); ++i) {
    const FormValue& v = values[i];
    if (!v.text) continue;
    const std::string& text = v.text->str();
    std::string message;
    if (v.need == Need::kText &&
        text.find_first_not_of(" \t") == std::string::npos) {
      message = std::string(v.name) +
                " is missing: " + std::string(output_name) + " needs " +
                std::string(v.needed_for) + ".";
    } else if (v.need == Need::kListFormat) {
      message = ListFormatFault(v.name, text);
    }
    if (!message.empty()) {
      fault.index = static_cast<int>(i);
      fault.message = message;
      break;
    }
  }
  return fault;
}

ValueFault CheckFormValues(std::string_view template_name,
                           std::string_view output_name,
                           const std::vector<FormValue>& values) {
  // Each text stands in the file first as a stand-in of letters, which
  // any template reads back; the text is right when the file written
  // with it reads back as the one with its stand-in, the stand-in
  // replaced by the text wherever it went (a setting of its own, an
  // element of a list, part of another text, or nowhere).
  Substitution sub;
  for (size_t i = 0; i < values.size(); ++i) {
    sub.values.push_back(values[i].text ? values[i].text->str() : "");
    sub.stand_ins.push_back(
        values[i].text
            ? "QzQ" + std::string(1, static_cast<char>('a' + i % 26)) +
                  std::string(i / 26 + 1, 'Z')
            : "");
  }
  // The texts before `k` as edited, the others as their stand-ins.
  auto set_texts = [&](size_t k) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i].text) {
        *values[i].text = i < k ? sub.values[i] : sub.stand_ins[i];
      }
    }
  };
  ValueFault fault;
  std::string tpl;
  if (ReadTemplate(template_name, &tpl) != 0) return fault;
  set_texts(0);
  auto base = std::make_unique<ReadBack>();
  auto got = std::make_unique<ReadBack>();
  // With every text a stand-in the file must read back, or it is the
  // template and not a value that is at fault.
  ReadBackOf(tpl, output_name, base.get());
  if (base->status == 0) {
    // Mostly all is well: one more reading says so.
    set_texts(values.size());
    ReadBackOf(tpl, output_name, got.get());
    const bool all_well = SameAs(*base, *got, sub);
    Substitution upto = sub;
    for (size_t k = 1; !all_well && k <= values.size(); ++k) {
      if (!values[k - 1].text) continue;
      set_texts(k);
      ReadBackOf(tpl, output_name, got.get());
      upto.stand_ins.assign(sub.stand_ins.begin(), sub.stand_ins.begin() + k);
      if (!SameAs(*base, *got, upto)) {
        fault.index = static_cast<int>(k - 1);
        fault.message = Message(values[k - 1], sub.values[k - 1], got->status,
                                got->expanded, output_name);
        break;
      }
    }
  }
  set_texts(values.size());
  return fault;
}

}  // namespace installer

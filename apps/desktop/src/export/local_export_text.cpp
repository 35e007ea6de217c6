// Reading a project snapshot's values and writing the local export's texts.
#include "export/local_export_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "common/env.h"
#include "common/text.h"
#include "export/command_runner.h"
#include "export/local_export.h"

namespace zentu::exporting {
namespace fs = std::filesystem;
using nlohmann::json;

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

// Prints six fixed decimals, then strips trailing zeros and the bare point: 2.5 goes "2.500000" to
// "2.5", and 10 goes "10.000000" to "10". The point is always printed, so stripping zeros can't
// reach the integer digits. The largest double needs 309 of those, which fits the buffer.
std::string fmt_number(double x) {
  if (!std::isfinite(x)) return "0";
  char buf[512];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
  if (ec != std::errc()) return "0";
  std::string s(buf, ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

namespace local_export_text {

const json* member(const json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

// The result points into `v`, so `v` must outlive it and stay unmodified. An empty `names` gives
// `v` itself.
const json* nested(const json& v, std::initializer_list<const char*> names) {
  const json* cur = &v;
  for (auto* n : names) {
    cur = member(*cur, n);
    if (!cur) return nullptr;
  }
  return cur;
}

std::optional<std::string> string_member(const json& v, const char* name) {
  auto* m = member(v, name);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// The grammar is checked by hand first because from_chars alone would accept "inf" and "nan", stop
// quietly at trailing text and refuse a leading '+'. Whitespace at either end is refused too.
std::optional<double> parse_decimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::size_t digits = 0;
  // The body starts after the sign, which is applied again at the return.
  auto body_start = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  // "5." and ".5" pass; "", "-" and "." have no digit and stop here.
  if (digits == 0) return std::nullopt;
  bool exp_positive = true;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_positive = s[i++] == '+';
    std::size_t exp_digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string body(s.substr(body_start));
  if (body.front() == '.') body.insert(body.begin(), '0');  // from_chars wants a digit first
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars leaves `value` untouched when out of range, so it is set here: "1e999" becomes
  // infinity, "1e-999" zero.
  if (ec == std::errc::result_out_of_range) value = exp_positive ? HUGE_VAL : 0.0;
  else if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
  return negative ? -value : value;
}

// "a.tar.gz" gives "gz" and "dir.v2/clip" gives none. "clip." gives an empty string rather than
// nullopt, so callers must check for blank as well.
std::optional<std::string> extension_of(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

// 0.12345678 prints as "0.123457" and comes back as 0.123457; a non-finite value comes back as 0.
double reread(double x) { return parse_decimal(fmt_number(x)).value_or(0.0); }

std::string fill(std::string_view tmpl, std::initializer_list<std::string> values) {
  std::string out;
  auto it = values.begin();
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    // Inserted values are not scanned again, so a "{}" inside one stays as text. Placeholders
    // beyond the last value are kept literally, and surplus values are ignored.
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && it != values.end()) {
      out += *it++;
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

std::string sys_text(int err) { return std::error_code(err, std::system_category()).message(); }

}  // namespace local_export_text
}  // namespace zentu::exporting

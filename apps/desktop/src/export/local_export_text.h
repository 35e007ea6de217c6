#pragma once
// Reading a project snapshot's values and writing the local export's texts: helpers private to
// the local export's source files.
#include <filesystem>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zentu::exporting::local_export_text {

// The member `name` of an object; nullptr when absent or when `v` is no object.
const nlohmann::json* member(const nlohmann::json& v, const char* name);
// The member reached through `names` in turn; nullptr when any step is missing.
const nlohmann::json* nested(const nlohmann::json& v, std::initializer_list<const char*> names);
// A string member; nullopt when absent or not a string.
std::optional<std::string> string_member(const nlohmann::json& v, const char* name);
// A decimal floating-point text: optional sign, digits with an optional point, optional exponent.
std::optional<double> parse_decimal(std::string_view s);
// Extension of the last path component: text after its last dot; none for ".name" or no dot.
std::optional<std::string> extension_of(std::string_view path);
// `x` as the export's texts print it (fmt_number) and read back, so that sums match the printed values.
double reread(double x);
// `tmpl` with each "{}" replaced by the next of `values`.
std::string fill(std::string_view tmpl, std::initializer_list<std::string> values);
// The system's text for an errno value.
std::string sys_text(int err);

}  // namespace zentu::exporting::local_export_text

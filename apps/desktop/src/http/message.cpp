/*
 * Reads headers and path from a request and builds the responses that handlers return. JSON goes
 * through dump_json at once or, when heavy, stays a value for the router to write later, so `body`
 * can be empty until then. Request header names are compared exactly, response ones without regard
 * to case.
 */
#include "http/message.h"

#include <algorithm>
#include <cctype>

#include "common/json_weight.h"

namespace zentu::http {

namespace {

// The casts matter: std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string_view> Request::header(std::string_view lower_name) const {
  // The returned view points into this request's headers and must not outlive them.
  for (const auto& [name, value] : headers)
    if (name == lower_name) return std::string_view(value);
  return std::nullopt;
}

std::string_view Request::path() const {
  std::string_view t = target;
  auto q = t.find('?');
  return q == std::string_view::npos ? t : t.substr(0, q);
}

std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Response Response::json(unsigned status, nlohmann::json value) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json");
  if (is_heavy_to_write(value)) r.unwritten_json = std::move(value);
  else r.body = dump_json(value);
  return r;
}

Response Response::text(unsigned status, std::string text) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(text);
  return r;
}

Response Response::empty(unsigned status) {
  Response r;
  r.status = status;
  return r;
}

void Response::set_header(std::string name, std::string value) {
  // Replaces the first match in place and keeps the spelling of its name, so setting `Vary` twice
  // leaves one header.
  for (auto& [n, v] : headers)
    if (iequals(n, name)) {
      v = std::move(value);
      return;
    }
  headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return std::string_view(v);
  return std::nullopt;
}

}  // namespace zentu::http

/*
 * Parses the JSON text from bridge_methods_json() into a table of bridge methods and answers
 * questions about them: lookup by name or tool, wait times, argument shapes and size bounds.
 * table() parses on first use and keeps the result for the life of the program, so pointers and
 * references into it stay valid. A malformed entry raises std::logic_error during parsing instead
 * of being skipped. The refusal functions return the text for the caller, or nullopt when their
 * own check finds nothing to refuse. The projectId helpers read or insert the project a call is
 * meant for.
 */
#include "bridge/bridge_protocol.h"

#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "bridge/bridge_arguments.h"

namespace zentu::bridge {

using nlohmann::json;

namespace {

// The row's own value wins over the default. A negative or fractional number is refused like a
// missing one. Passing the same object twice, as parse_table does for single fields, makes the
// field required.
std::uint64_t unsigned_field(const json& row, const json& defaults, const char* key) {
  const json* value = row.contains(key) ? &row.at(key) : defaults.contains(key) ? &defaults.at(key) : nullptr;
  if (!value || !value->is_number_unsigned())
    throw std::logic_error(std::string("bridge method table: `") + key + "` missing or not an unsigned integer");
  return value->get<std::uint64_t>();
}

struct Table {
  std::vector<BridgeMethod> rows;
  InputBounds bounds;
  // The keys are views into the strings of rows, so the maps may be filled only once rows is
  // complete, and a copied Table would still point into the original. Moving a Table keeps them
  // valid, since the vector hands over its buffer.
  std::unordered_map<std::string_view, std::size_t> by_name;
  std::unordered_map<std::string_view, std::size_t> by_tool;
  std::uint64_t default_native_wait = 30;
  std::uint64_t generic_route_wait = 120;
};

Table parse_table() {
  const json doc = json::parse(bridge_methods_json());
  const json& defaults = doc.at("defaults");
  Table table;
  table.default_native_wait = unsigned_field(defaults, defaults, "nativeWait");
  table.generic_route_wait = unsigned_field(doc, doc, "genericRouteWait");
  const json& bounds = doc.at("inputBounds");
  for (const auto& [name, value] : bounds.at("lists").items()) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0)
      throw std::logic_error("bridge method table: the bound of " + name + " is not a positive integer");
    table.bounds.lists.emplace_back(name, value.get<std::uint64_t>());
  }
  table.bounds.other_lists = unsigned_field(bounds, bounds, "otherLists");
  const json& stacked = bounds.at("stacked");
  table.bounds.stacked_captions = unsigned_field(stacked, stacked, "captions");
  table.bounds.stacked_clips = unsigned_field(stacked, stacked, "clips");
  table.bounds.looped_clips = unsigned_field(bounds, bounds, "loopedClips");
  table.bounds.project_name = unsigned_field(bounds, bounds, "projectName");
  table.rows.reserve(doc.at("methods").size());
  for (const json& row : doc.at("methods")) {
    BridgeMethod entry;
    entry.name = row.at("name").get<std::string>();
    entry.args = row.at("args").get<std::string>();
    entry.answer = row.value("answer", defaults.value("answer", std::string("result")));
    if (entry.args != "none" && entry.args != "object" && entry.args != "path" && entry.args != "seconds")
      throw std::logic_error("bridge method table: unknown args shape for " + entry.name);
    if (entry.answer != "result" && entry.answer != "ok" && entry.answer != "engine")
      throw std::logic_error("bridge method table: unknown answer kind for " + entry.name);
    entry.native_wait_seconds = unsigned_field(row, defaults, "nativeWait");
    // Not defaulted: a row without its own routeWait leaves the field empty, and such a row may
    // not have a route.
    if (row.contains("routeWait")) entry.route_wait_seconds = unsigned_field(row, defaults, "routeWait");
    entry.ready_ms = unsigned_field(row, defaults, "readyMs");
    entry.call_ms = unsigned_field(row, defaults, "callMs");
    // The engine runs writes one at a time and reads beside them; natively it decides what the
    // caller of a call whose page went away is told.
    const std::string access = row.value("access", defaults.value("access", std::string("write")));
    if (access != "read" && access != "write")
      throw std::logic_error("bridge method table: unknown access for " + entry.name);
    entry.read_only = access == "read";
    entry.project = row.value("project", std::string());
    if (!entry.project.empty() && entry.project != "current" && entry.project != "choose")
      throw std::logic_error("bridge method table: unknown project kind for " + entry.name);
    const std::string route = row.value("route", std::string());
    if (!route.empty()) {
      // "POST /api/x" splits at the first blank into POST and /api/x. Without a blank the path is
      // empty and fails the /api/ test below.
      const auto blank = route.find(' ');
      entry.route_verb = route.substr(0, blank);
      entry.route_path = blank == std::string::npos ? std::string() : route.substr(blank + 1);
      if ((entry.route_verb != "GET" && entry.route_verb != "POST") || !entry.route_path.starts_with("/api/") ||
          !entry.route_wait_seconds)
        throw std::logic_error("bridge method table: bad route for " + entry.name);
    }
    entry.tool = row.value("tool", std::string());
    entry.input = row.value("input", std::string());
    if (!is_argument_kind(entry.input)) throw std::logic_error("bridge method table: unknown input kind for " + entry.name);
    table.rows.push_back(std::move(entry));
  }
  // Runs after the last push_back, as the keys point into the finished rows. emplace reports a
  // duplicate by returning false; methods without a tool stay out of by_tool, so several may have
  // none.
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    if (!table.by_name.emplace(table.rows[i].name, i).second)
      throw std::logic_error("bridge method table: " + table.rows[i].name + " is listed twice");
    if (!table.rows[i].tool.empty() && !table.by_tool.emplace(table.rows[i].tool, i).second)
      throw std::logic_error("bridge method table: tool " + table.rows[i].tool + " is listed twice");
  }
  return table;
}

// The local static is initialised once even when several threads call. If parse_table throws, the
// exception reaches the caller and the next call parses again.
const Table& table() {
  static const Table parsed = parse_table();
  return parsed;
}

}  // namespace

const std::vector<BridgeMethod>& bridge_methods() { return table().rows; }

const BridgeMethod* find_bridge_method(std::string_view name) {
  const Table& t = table();
  auto it = t.by_name.find(name);
  return it == t.by_name.end() ? nullptr : &t.rows[it->second];
}

std::vector<std::string> bridge_method_names() {
  std::vector<std::string> names;
  for (const auto& entry : bridge_methods()) names.push_back(entry.name);
  return names;
}

const BridgeMethod* find_bridge_method_by_tool(std::string_view tool) {
  const Table& t = table();
  auto it = t.by_tool.find(tool);
  return it == t.by_tool.end() ? nullptr : &t.rows[it->second];
}

// A method that takes nothing gets an empty object whatever was sent. A value that is neither
// object nor null goes back unshaped, so bridge_arguments_refusal can still quote it.
json bridge_call_arguments(const BridgeMethod& method, json input) {
  if (method.args == "none") return json::object();
  if (!input.is_object() && !input.is_null()) return input;
  return shaped_arguments(method.input, std::move(input));
}

std::string arguments_not_object_text(std::string_view who, const json& args) {
  // The value as the refusal quotes it, cut short: the whole of a large body would only bury the point.
  constexpr std::size_t kShown = 200;
  // The replace handler substitutes invalid UTF-8, where the default one would throw while the
  // error text is being built.
  std::string shown = args.dump(-1, ' ', false, json::error_handler_t::replace);
  if (shown.size() > kShown) {
    // If bytes 199 to 201 hold one character, byte 200 continues it, so the cut moves back to 199
    // and drops that character whole.
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    shown = shown.substr(0, cut) + "…";
  }
  return std::string(who) + " takes an object of named arguments (got " + shown + ")";
}

// Null passes as no arguments. An unknown method, or one that takes none, is not refused here
// either.
std::optional<std::string> bridge_arguments_refusal(std::string_view method, const json& args) {
  if (args.is_object() || args.is_null()) return std::nullopt;
  const BridgeMethod* entry = find_bridge_method(method);
  if (!entry || entry->args == "none") return std::nullopt;
  return arguments_not_object_text(method, args);
}

const InputBounds& bridge_input_bounds() { return table().bounds; }

std::uint64_t bridge_list_bound(std::string_view name) {
  for (const auto& [list, bound] : table().bounds.lists)
    if (list == name) return bound;
  return table().bounds.other_lists;
}

std::optional<std::string> project_name_refusal(std::string_view who, std::string_view name) {
  // Code points of UTF-8 text: every byte that does not continue a sequence starts one.
  std::uint64_t count = 0;
  std::optional<std::pair<std::uint32_t, std::uint64_t>> control;  // code point, character number
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // Continuation bytes are not counted, so the two bytes C3 A9 make one character.
    if ((byte & 0xC0) == 0x80) continue;
    ++count;
    std::uint32_t code = byte;
    // C1 controls are U+0080..U+009F, written C2 80..C2 9F.
    if (byte == 0xC2 && i + 1 < name.size()) code = static_cast<unsigned char>(name[i + 1]);
    // After C2 the second byte equals the code point: C2 85 is U+0085. Other lead bytes lie above
    // 7F and fail both tests.
    const bool is_control = (byte < 0x20 || byte == 0x7F) || (byte == 0xC2 && code >= 0x80 && code <= 0x9F);
    // Only the first control is kept for the message: a tab between a and b is character 2, told
    // as U+0009.
    if (is_control && !control) control.emplace(code, count);
  }
  const std::uint64_t bound = table().bounds.project_name;
  // Length is judged first, so a name that is too long and also holds a control gets the length
  // message.
  if (count > bound)
    return std::string(who) + " must hold at most " + std::to_string(bound) + " characters (got " + std::to_string(count) + ")";
  if (control) {
    char code[8];
    std::snprintf(code, sizeof code, "U+%04X", control->first);
    return std::string(who) + " must hold no control character (got " + code + " at character " +
           std::to_string(control->second) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> list_bound_refusal(std::string_view who, const json& args) {
  // Every structured value met, breadth first, with its parent and the step from it. Nothing is
  // copied while walking (names point into the arguments' own keys), and paths are spelled out only
  // for a refusal, so arguments nested however deep cost one small entry per structured value.
  struct Node {
    const json* value;
    std::size_t parent;       // kRoot: the arguments themselves
    const std::string* key;   // the member stepped into; null for an item of a list
    std::size_t index;        // the item's place in its list
    const std::string* name;  // the member name that bounds a list here; null: none
  };
  constexpr std::size_t kRoot = static_cast<std::size_t>(-1);
  std::vector<Node> nodes{{&args, kRoot, nullptr, 0, nullptr}};
  // Climbs from the node to the root, then writes the steps in reverse. In {"a":[[1,2]]} the inner
  // list is reached through a and index 0, which gives a[0].
  const auto path_of = [&nodes](std::size_t at) {
    std::vector<std::size_t> steps;
    for (std::size_t i = at; i != kRoot && nodes[i].parent != kRoot; i = nodes[i].parent) steps.push_back(i);
    std::string path;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      const Node& step = nodes[*it];
      if (!step.key) {
        path += "[" + std::to_string(step.index) + "]";
        continue;
      }
      if (!path.empty() && !step.key->starts_with('[')) path += '.';
      path += *step.key;
    }
    return path.empty() ? std::string("arguments") : path;
  };
  // nodes grows during the walk, so it is read by index: push_back may move its elements, while
  // value refers to the arguments, which stay put. Of several lists over their bounds, a shallower
  // one is refused before a deeper one.
  for (std::size_t at = 0; at < nodes.size(); ++at) {
    const json& value = *nodes[at].value;
    if (value.is_array()) {
      // A list directly inside a list keeps the outer one's member name and so its bound;
      // arguments that are themselves a list have no name and are looked up under an empty one.
      const std::uint64_t bound = bridge_list_bound(nodes[at].name ? std::string_view(*nodes[at].name) : std::string_view());
      if (value.size() > bound)
        return std::string(who) + " " + path_of(at) + " must hold at most " + std::to_string(bound) + " items (got " +
               std::to_string(value.size()) + ")";
      const std::string* name = nodes[at].name;
      for (std::size_t i = 0; i < value.size(); ++i)
        if (value[i].is_structured()) nodes.push_back({&value[i], at, nullptr, i, name});
    } else if (value.is_object()) {
      for (auto it = value.begin(); it != value.end(); ++it)
        if (it->is_structured()) nodes.push_back({&*it, at, &it.key(), 0, &it.key()});
    }
  }
  return std::nullopt;
}

std::uint64_t bridge_generic_route_wait_seconds() { return table().generic_route_wait; }

// An unknown method gets the table's default wait, whereas bridge_route_wait_seconds throws for
// one.
std::uint64_t bridge_native_wait_seconds(std::string_view method) {
  const BridgeMethod* entry = find_bridge_method(method);
  return entry ? entry->native_wait_seconds : table().default_native_wait;
}

std::uint64_t bridge_route_wait_seconds(std::string_view method) {
  const BridgeMethod* entry = find_bridge_method(method);
  if (!entry || !entry->route_wait_seconds)
    throw std::logic_error("bridge method table gives no route wait for " + std::string(method));
  return *entry->route_wait_seconds;
}

// A missing projectId and arguments that are not an object both give null, which
// with_caller_project takes as nothing to add.
json caller_project_id(const json& arguments) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find("projectId");
  return it == arguments.end() ? json(nullptr) : *it;
}

// An empty or non-string id counts as no project.
std::optional<std::string> current_project_id(const json& status) {
  json project = caller_project_id(status);
  if (!project.is_string() || project.get_ref<const std::string&>().empty()) return std::nullopt;
  return project.get<std::string>();
}

// Only methods whose project kind is current are changed. Null arguments become an object to hold
// the id, a projectId already present is overwritten, and a value of another type is returned as
// it came.
json with_caller_project(std::string_view method, json args, const json& project_id) {
  if (project_id.is_null()) return args;
  const BridgeMethod* entry = find_bridge_method(method);
  if (!entry || entry->project != "current") return args;
  if (args.is_null()) args = json::object();
  if (args.is_object()) args["projectId"] = project_id;
  return args;
}

}  // namespace zentu::bridge

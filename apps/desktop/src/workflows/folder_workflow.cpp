/*
 * Takes a media folder through to a finished AI edit for two callers, a tool call and an HTTP
 * request, which differ mainly in how they report failures. Both first build one payload on the
 * blocking pool, where the arguments are checked, the folder is authorized and listed, and the
 * media are chosen. A cut-off scan or an empty selection then ends the run with a warning before
 * any bridge call. Otherwise the project is created unless switched off, the media are imported
 * and the editing workflow runs, each step only after the one before succeeded. No step is undone
 * when a later one fails. The payload and the answers are finally folded into one JSON object.
 */
#include "workflows/folder_workflow.h"

#include <algorithm>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "bridge/bridge_protocol.h"
#include "common/agent_token.h"
#include "common/blank_text.h"
#include "common/blocking_pool.h"

namespace zentu::workflows {

namespace asio = boost::asio;
using nlohmann::json;

// ---- media selection ----

namespace {

// Serves as both filter and sort key: -1 marks an entry that cannot be imported, and the other
// values give the order of the kinds.
int kind_rank(std::string_view type) {
  if (type == "video") return 0;
  if (type == "audio") return 1;
  if (type == "image") return 2;
  return -1;
}

// A filter that is missing, not an array or empty lets every kind through. A filled array must
// match exactly, so ["Video"] selects nothing.
bool kind_wanted(std::string_view type, const json* media_types) {
  if (!media_types || !media_types->is_array() || media_types->empty()) return true;
  for (const auto& item : *media_types)
    if (item.is_string() && item.get_ref<const std::string&>() == type) return true;
  return false;
}

}  // namespace

// The pointers refer into `entries`, so that vector must outlive the result and must not change
// while it is in use.
std::vector<const media::MediaEntry*> select_folder_media(const std::vector<media::MediaEntry>& entries,
                                                          const json* media_types) {
  std::vector<const media::MediaEntry*> selected;
  for (const auto& entry : entries)
    if (kind_rank(entry.type) >= 0 && kind_wanted(entry.type, media_types)) selected.push_back(&entry);
  // The order decides what survives the later cut to maxMedia: images are dropped first, then
  // audio, and videos last.
  std::stable_sort(selected.begin(), selected.end(), [](const media::MediaEntry* a, const media::MediaEntry* b) {
    int ra = kind_rank(a->type), rb = kind_rank(b->type);
    if (ra != rb) return ra < rb;
    return a->path < b->path;  // byte order: std::string compares as unsigned char
  });
  return selected;
}

json build_folder_import_items(const std::vector<const media::MediaEntry*>& selected, const json* max_media) {
  // A maxMedia of 0 still imports one item, and a missing or unusable one gives 20. With 25 files
  // selected and no maxMedia, the first 20 in sorted order are taken.
  auto n = non_negative_integer(max_media);
  // At most as many as one import may take.
  std::uint64_t limit = n ? std::clamp<std::uint64_t>(*n, 1, bridge::bridge_list_bound("media")) : 20;
  json items = json::array();
  for (std::size_t i = 0; i < selected.size() && i < limit; ++i) {
    const auto& entry = *selected[i];
    json item = json::object();
    item["id"] = entry.id;
    auto mime = mime_type_from_name(entry.name);
    // An extension outside the table leaves the type null but keeps the item, since its kind was
    // already settled by the listing.
    item["mimeType"] = mime ? json(std::string(*mime)) : json(nullptr);
    item["name"] = entry.name;
    item["tauriPath"] = entry.path;
    item["type"] = entry.type;
    items.push_back(std::move(item));
  }
  return items;
}

// Only the part after the last dot counts: "clip.v2.MOV" gives "mov" and so video/quicktime. A
// name without a dot is looked up whole, so a file called "mp4" gets video/mp4, and a name ending
// in a dot finds nothing.
std::optional<std::string_view> mime_type_from_name(std::string_view name) {
  auto dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  // Lowers ASCII letters only, so the result does not depend on the locale.
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The returned views point at these string literals, which live as long as the program, not at
  // the caller's name.
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"mp4", "video/mp4"},  {"m4v", "video/mp4"},   {"mov", "video/quicktime"}, {"webm", "video/webm"},
      {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},   {"aac", "audio/mp4"},       {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},  {"flac", "audio/flac"}, {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
      {"png", "image/png"},  {"webp", "image/webp"}, {"gif", "image/gif"},
  };
  for (const auto& [key, type] : table)
    if (key == ext) return type;
  return std::nullopt;
}

// ---- payload ----

namespace {

bool bool_or(const json& args, std::string_view name, bool fallback) {
  return bool_member(args, name).value_or(fallback);
}

}  // namespace

// The cheap argument checks come first, so a bad request is refused before the folder is
// authorized or walked. Both the tool and the HTTP route get their failure text from here.
std::expected<FolderWorkflowPayload, std::string> build_ai_editing_from_folder_payload(const json& args,
                                                                                       media::MediaRoots& roots) {
  // Null is let through to the checks below, as a call without arguments; any other value that is
  // not an object is refused here.
  if (!args.is_object() && !args.is_null()) return std::unexpected(bridge::arguments_not_object_text("ai_editing_from_folder", args));
  if (auto refused = bridge::list_bound_refusal("ai_editing_from_folder", args)) return std::unexpected(std::move(*refused));
  // A project name no project may take is refused before the folder is authorized.
  const auto project_name = string_member(args, "projectName");
  // A name that shows nothing is no name (the page judges it so too): the default name is taken.
  if (bool_or(args, "createProject", true) && project_name && !is_blank_text(*project_name)) {
    if (auto refused = bridge::project_name_refusal("ai_editing_from_folder projectName", *project_name))
      return std::unexpected(std::move(*refused));
  }
  // The folder is kept exactly as given, because spaces can be part of a path, while the goal is
  // trimmed.
  std::string folder = string_member(args, "folder").value_or("");
  std::string goal(trim_unicode(string_member(args, "goal").value_or("")));
  if (is_blank(folder)) return std::unexpected(std::string("folder is required."));
  // A goal that shows nothing (white space, zero-width characters, fillers) is no goal, as the page judges it.
  if (is_blank_text(goal)) return std::unexpected(std::string("goal is required."));

  // Authorization has to come before the listing, which is handed the same roots.
  auto root = media::authorize_media_folder_inner(folder, roots);
  if (!root) return std::unexpected(root.error().message());

  auto depth = non_negative_integer(member(args, "maxDepth"));
  auto max_entries = non_negative_integer(member(args, "maxEntries"));
  // Depth defaults to 6 and is capped at 16; entries default to 2000 and are capped at 20000. A
  // request for depth 40 walks 16 levels. Larger values are lowered without an error, and a depth
  // of 0 is passed on as 0.
  auto listing = media::list_media_folder_inner_with_options(
      folder, roots, depth ? std::min<std::uint64_t>(*depth, 16) : 6,
      max_entries ? std::min<std::uint64_t>(*max_entries, 20000) : 2000);
  if (!listing) return std::unexpected(listing.error().message());

  FolderWorkflowPayload payload;
  // These pointers refer into the listing, which stays alive to the end of this function; the
  // import items built next hold their own copies.
  auto selected = select_folder_media(listing->entries, member(args, "mediaTypes"));
  payload.selected_media = build_folder_import_items(selected, member(args, "maxMedia"));

  json scan = json::object();
  // The limits shown are those the listing reports, so a caller can see when a request was
  // lowered.
  scan["maxDepth"] = listing->scan.max_depth;
  scan["maxEntries"] = listing->scan.max_entries;
  scan["truncated"] = listing->scan.truncated;
  payload.listing = json::object();
  payload.listing["root"] = listing->root;
  payload.listing["scan"] = std::move(scan);
  // Counts the listed entries before selection, so it can be larger than the number of items
  // imported.
  payload.listing["totalEntries"] = listing->entries.size();
  payload.truncated = listing->scan.truncated;

  json wf = json::object();
  wf["aiAgentToken"] = zentu_ai_agent_token_json();
  wf["applyReviewPlan"] = bool_or(args, "applyReviewPlan", true);
  wf["autoPlayPreview"] = bool_or(args, "autoPlayPreview", true);
  wf["goal"] = goal;
  // Optional values that were not given are sent as explicit nulls, so the workflow gets the same
  // set of keys each time.
  wf["language"] = member_or_null(args, "language");
  wf["modelId"] = member_or_null(args, "modelId");
  wf["replaceTimeline"] = bool_or(args, "replaceTimeline", true);
  auto iterations = non_negative_integer(member(args, "reviewIterations"));
  // Passed on as given, 0 included; 3 is used when there is no usable number.
  wf["reviewIterations"] = iterations ? json(*iterations) : json(3);
  wf["script"] = member_or_null(args, "script");
  wf["transcriptOverrides"] = member_or_null(args, "transcriptOverrides");
  wf["transcriptionTimeoutMs"] = member_or_null(args, "transcriptionTimeoutMs");
  payload.workflow_arguments = std::move(wf);

  // nlohmann::json reads a braced list holding one name and value pair as an object, so this gives
  // {"path": ...} and not an array.
  payload.authorized_root = json{{"path", root->path}};
  payload.allow_truncated_scan = bool_or(args, "allowTruncatedScan", false);
  payload.create_project = bool_or(args, "createProject", true);
  // The name was checked above only for a run that creates a project, and only such a run uses it.
  payload.project_name = project_name && !is_blank_text(*project_name) ? *project_name : std::string("AI代理剪辑");
  return payload;
}

json ai_workflow_field(const json& answer, std::string_view name) { return member_or_null(answer, name); }

// A missing review or gate gives null instead of a failure, so full_form can write its keys for
// any shape of workflow answer.
json ai_workflow_quality_gate_field(const json& answer, std::string_view name) {
  const json* review = member(answer, "review");
  const json* gate = review ? member(*review, "qualityGate") : nullptr;
  return gate ? member_or_null(*gate, name) : json(nullptr);
}

json ai_workflow_asset_understanding_field(const json& answer, std::string_view name) {
  const json* asset = member(answer, "assetUnderstanding");
  return asset ? member_or_null(*asset, name) : json(nullptr);
}

// ---- the run ----

namespace {

// The arguments and the roots are held by value in this coroutine's frame, so both stay alive
// while the pool thread works with them.
asio::awaitable<std::expected<FolderWorkflowPayload, std::string>> build_payload_on_pool(json args,
                                                                                        media::MediaRootsPtr roots) {
  // Without a set of roots no folder can be authorized, so the run is refused here before the
  // pointer is dereferenced.
  if (!roots) co_return std::unexpected(std::string("Path is outside the authorized media folders."));
  co_return build_ai_editing_from_folder_payload(args, *roots);
}

// The authorization and the walk touch the file system: keep the server's threads free.
asio::awaitable<std::expected<FolderWorkflowPayload, std::string>> build_payload_off_thread(
    json args, media::MediaRootsPtr roots) {
  auto payload = co_await asio::co_spawn(blocking_pool().get_executor(),
                                         build_payload_on_pool(std::move(args), std::move(roots)),
                                         asio::use_awaitable);
  co_return payload;
}

// The early form when the scan or the selection stops the run before any bridge call.
std::optional<json> early_form(const FolderWorkflowPayload& payload) {
  const char* status = nullptr;
  const char* warning = nullptr;
  // Truncation is tested before emptiness: when a cut-off scan found no media, the files may lie
  // in the part not walked, so the advice is to narrow the folder. With allowTruncatedScan set,
  // the scan passes this test but still needs at least one item.
  if (payload.truncated && !payload.allow_truncated_scan) {
    status = "needs_narrower_folder";
    warning = kTruncatedScanWarning;
  } else if (payload.selected_media.empty()) {
    status = "needs_media";
    warning = kNoMediaWarning;
  } else {
    return std::nullopt;
  }
  json out = json::object();
  out["authorizedRoot"] = payload.authorized_root;
  out["importResult"] = nullptr;
  out["listing"] = payload.listing;
  // Left empty even when a truncated scan did select files, because nothing was imported.
  out["selectedMedia"] = json::array();
  out["status"] = status;
  out["warnings"] = json::array({warning});
  out["workflow"] = nullptr;
  return out;
}

// The parts are taken by value so that the callers can move them in, which spares copies of a
// possibly large workflow answer.
json full_form(FolderWorkflowPayload payload, json import_result, json workflow) {
  json out = json::object();
  out["agentNextAction"] = ai_workflow_field(workflow, "agentNextAction");
  out["agentNextStep"] = ai_workflow_field(workflow, "agentNextStep");
  out["agentStatus"] = ai_workflow_field(workflow, "agentStatus");
  out["assetUnderstandingCoverageRatio"] = ai_workflow_asset_understanding_field(workflow, "coverageRatio");
  out["assetUnderstandingNextAction"] = ai_workflow_asset_understanding_field(workflow, "agentNextAction");
  out["assetUnderstandingStatus"] = ai_workflow_asset_understanding_field(workflow, "status");
  out["authorizedRoot"] = std::move(payload.authorized_root);
  out["importResult"] = std::move(import_result);
  out["listing"] = std::move(payload.listing);
  out["qualityGateNextAction"] = ai_workflow_quality_gate_field(workflow, "nextAction");
  out["qualityStatus"] = ai_workflow_quality_gate_field(workflow, "status");
  out["selectedMedia"] = std::move(payload.selected_media);
  const json* status = member(workflow, "status");
  // The workflow's own status wins when it is a text; otherwise reaching this point counts as
  // completed.
  out["status"] = status && status->is_string() ? *status : json("completed");
  // Moved last, since the fields above are read from it.
  out["workflow"] = std::move(workflow);
  return out;
}

}  // namespace

// A failure comes back as a tool result marked as an error with the failing step named in front
// for bridge calls, whereas an early stop is an ordinary result whose status and warning explain
// it.
asio::awaitable<json> execute_ai_editing_from_folder(json arguments, media::MediaRootsPtr roots, RawBridgeCall call) {
  auto payload = co_await build_payload_off_thread(std::move(arguments), std::move(roots));
  if (!payload) co_return tool_result(payload.error(), true);
  if (auto early = early_form(*payload)) co_return tool_result(pretty_json(*early));

  if (payload->create_project) {
    json create_args = json::object();
    create_args["name"] = payload->project_name;
    auto created = co_await call("createProject", std::move(create_args));
    // Only success matters here; the answer of createProject is not used further or reported.
    if (!created) co_return tool_result("createProject 失败：" + created.error(), true);
  }
  json import_args = json::object();
  // Copied, not moved, because full_form still reports the selected media at the end.
  import_args["media"] = payload->selected_media;
  auto imported = co_await call("importMedia", std::move(import_args));
  if (!imported) co_return tool_result("importMedia 失败：" + imported.error(), true);
  auto workflow = co_await call("runAiEditingWorkflow", payload->workflow_arguments);
  if (!workflow) co_return tool_result("runAiEditingWorkflow 失败：" + workflow.error(), true);
  co_return tool_result(pretty_json(full_form(std::move(*payload), std::move(*imported), std::move(*workflow))));
}

namespace {

// A reply that ends the run: a non-2xx status passed through, or 502 for a failed answer.
std::optional<JsonReply> failed_step(const JsonReply& reply, const char* method) {
  // Such a reply is returned unchanged, without a phase, so the client sees the bridge's own
  // status and body.
  if (reply.status < 200 || reply.status > 299) return reply;
  // A 2xx reply can still carry an error in its body. If importMedia answers 200 with one, the
  // client gets 502 with that text and the phase importMedia.
  if (auto error = bridge::bridge_error_message(reply.body))
    return JsonReply{502, json{{"error", *error}, {"phase", method}}};
  return std::nullopt;
}

}  // namespace

asio::awaitable<JsonReply> api_ai_editing_from_folder(json body, media::MediaRootsPtr roots, HttpBridgeCall call) {
  auto payload = co_await build_payload_off_thread(std::move(body), std::move(roots));
  // Every payload failure answers 400, including one from the file system, with the text alone in
  // the body.
  if (!payload) {
    json error = json::object();
    error["error"] = payload.error();
    co_return JsonReply{400, std::move(error)};
  }
  // A scan that is cut off or finds nothing is a 200, so clients must read the status member to
  // tell it from a finished edit.
  if (auto early = early_form(*payload)) co_return JsonReply{200, std::move(*early)};

  if (payload->create_project) {
    json create_args = json::object();
    create_args["name"] = payload->project_name;
    // Each call passes the waiting time of its own method, looked up by name, because this form of
    // the bridge call takes its time-out explicitly.
    auto created = co_await call("createProject", std::move(create_args), bridge::bridge_route_wait_seconds("createProject"));
    if (auto stop = failed_step(created, "createProject")) co_return std::move(*stop);
  }
  json import_args = json::object();
  import_args["media"] = payload->selected_media;
  auto imported = co_await call("importMedia", std::move(import_args), bridge::bridge_route_wait_seconds("importMedia"));
  if (auto stop = failed_step(imported, "importMedia")) co_return std::move(*stop);
  auto workflow = co_await call("runAiEditingWorkflow", payload->workflow_arguments,
                                bridge::bridge_route_wait_seconds("runAiEditingWorkflow"));
  if (auto stop = failed_step(workflow, "runAiEditingWorkflow")) co_return std::move(*stop);
  // The bodies can be moved out here because failed_step has already checked both replies.
  co_return JsonReply{200, full_form(std::move(*payload), std::move(imported.body), std::move(workflow.body))};
}

}  // namespace zentu::workflows

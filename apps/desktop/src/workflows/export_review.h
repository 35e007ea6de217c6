#pragma once
// The AI export review loop: export the page's project, save it, validate it with ffprobe/ffmpeg,
// let the page's AI review look at frames of the real export and revise, in up to five rounds;
// with its round inputs, its summaries and its training record.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "export/validation.h"
#include "workflows/workflow_support.h"

namespace zentu::workflows {

// ---- round inputs ----

// The output itself when fewer than 2 rounds are allowed; else
// {parent or "."}/review-rounds/{stem}.round-{round}.{extension}.
std::filesystem::path build_export_review_loop_iteration_output_path(const std::filesystem::path& output,
                                                                      std::uint64_t round,
                                                                      std::uint64_t rounds_allowed);

// The round's validation request from the tool arguments and the saved export result.
std::expected<exporting::ExportValidationRequest, std::string> build_loop_export_validation_request(
    const nlohmann::json& arguments, const nlohmann::json& export_result);

// The eight arguments of reviewAiEditingCut.
nlohmann::json build_loop_review_args(const nlohmann::json& arguments, std::string goal,
                                      nlohmann::json validation_result);

// ---- summaries ----

nlohmann::json summarize_export_result(const nlohmann::json& result);
nlohmann::json summarize_validation_result(const nlohmann::json& result);
nlohmann::json summarize_review_result(const nlohmann::json& result);
// review.qualityGate.nextAction when a string, else "unknown".
std::string review_quality_gate_next_action(const nlohmann::json& result);

// ---- training record ----

nlohmann::json build_export_review_training_record(const nlohmann::json& loop_result);
// Writes the record (indented JSON and one line feed) under a temporary name and renames it into
// place; returns the resolved path as text, or the error text.
std::expected<std::string, std::string> write_export_review_training_record(const nlohmann::json& record,
                                                                            std::string_view path);
// The final issues of kind `blockingIssues` or `warnings`: the validation's, then the review's.
nlohmann::json collect_final_issues(const nlohmann::json& loop_result, std::string_view kind);

// ---- the loop ----

// Runs a validation; the default is exporting::validate_export_file. Tests may replace it.
using ValidateExportFn = std::function<boost::asio::awaitable<
    std::expected<exporting::ExportValidationResult, std::string>>(exporting::ExportValidationRequest)>;

// The tool `ai_export_review_loop`: the loop result, or the text the tool fails with.
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> run_ai_export_review_loop(
    nlohmann::json arguments, RawBridgeCall call, ValidateExportFn validate = {});

}  // namespace zentu::workflows

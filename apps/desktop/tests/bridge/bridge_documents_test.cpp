// The documents of the main view in the bridge queue: the calls a gone document had taken fail at
// once (and only those), the crash is recorded with the project the reloaded page reopens, and a
// page-gone answer maps to 503.
#include <memory>

#include <gtest/gtest.h>

#include "bridge/bridge_call.h"
#include "bridge/bridge_queue.h"

namespace zentu::bridge {
namespace {

using nlohmann::json;

class PageDocumentsTest : public ::testing::Test {
protected:
  std::shared_ptr<TimeMs> now = std::make_shared<TimeMs>(1000);
  BridgeCallManager manager{[now = now] { return *now; }};
  std::vector<BridgeCallReceiver> receivers;

  // Queues a call; its receiver is receivers[index].
  std::size_t queue_call(const std::string& method) {
    auto created = manager.submit_call(method, json::object());
    receivers.push_back(std::move(created.receiver));
    return receivers.size() - 1;
  }
  std::optional<json> answer(std::size_t index) { return receivers[index].try_take(); }
  void report(const char* document, json members = json::object()) {
    members["documentId"] = document;
    manager.set_frontend_status(std::move(members));
  }
};

TEST_F(PageDocumentsTest, AnEndedWebProcessFailsEveryTakenCallAndNoQueuedOne) {
  const auto running = queue_call("exportProject");
  const auto behind = queue_call("applyTimeline");
  const auto unnamed = queue_call("getProjectSnapshot");
  ASSERT_EQ(manager.take_pending_calls(2, "doc_a").size(), 2u);
  ASSERT_EQ(manager.take_pending_calls(8).size(), 1u);  // a poll that names no document
  report("doc_a", {{"bridgeStatus", "ready"}, {"projectId", "p1"}});
  const auto queued = queue_call("getCurrentProject");
  *now = 5000;

  manager.web_process_ended(PageEnd::crashed);
  std::vector<json> failed;
  for (auto index : {running, behind, unnamed}) {
    auto got = answer(index);
    ASSERT_TRUE(got) << index;
    EXPECT_EQ(bridge_failure_http_status(*got), 503u);
    EXPECT_EQ((*got)["reason"], "crashed");
    EXPECT_TRUE(is_page_gone_text(describe_bridge_value(*got)));
    failed.push_back(*got);
  }
  EXPECT_EQ(failed[0]["message"], "编辑器页面已停止并重新加载（网页进程崩溃），调用 exportProject 没有完成，请重试。");
  EXPECT_EQ(bridge_error_message(page_gone_answer("applyTimeline", PageEnd::crashed)),
            "编辑器页面已停止并重新加载（网页进程崩溃），调用 applyTimeline 没有完成，请重试。");
  EXPECT_FALSE(answer(queued));

  auto s = manager.status_snapshot();
  EXPECT_EQ(s.pending_count, 1u);
  EXPECT_EQ(s.queued_count, 1u);
  EXPECT_EQ(s.page_gone_count, 3u);
  EXPECT_EQ(s.resolved_count, 0u);
  EXPECT_EQ(s.last_event->status, "page_gone");
  // The dead document's report no longer stands for the page.
  EXPECT_FALSE(s.frontend_status);
  ASSERT_TRUE(s.last_page_crash);
  EXPECT_EQ(to_ordered_json(*s.last_page_crash).dump(),
            R"({"reason":"crashed","at_ms":5000,"age_ms":0,"failed_count":3,"project_id":"p1"})");
  const std::string text = to_ordered_json(s).dump();
  EXPECT_NE(text.find(R"("frontend_status_age_ms":null,"page_gone_count":3,"last_page_crash":{)"), std::string::npos) << text;

  // The dead document takes nothing and its late reports are dropped; the new one takes the queued call.
  EXPECT_TRUE(manager.take_pending_calls(8, "doc_a").empty());
  report("doc_a", {{"bridgeStatus", "ready"}});
  EXPECT_FALSE(manager.status_snapshot().frontend_status);
  EXPECT_EQ(manager.take_pending_calls(8, "doc_b").size(), 1u);
  EXPECT_FALSE(answer(queued));
}

TEST_F(PageDocumentsTest, ANewDocumentReplacesTheOldOneWhateverTheOrderOfItsFirstPollAndTheCommit) {
  // The new document's engine polls before the view tells of the commit.
  const auto old_call = queue_call("exportProject");
  manager.take_pending_calls(8, "doc_a");
  manager.page_load_started();
  const auto new_call = queue_call("listProjects");
  ASSERT_EQ(manager.take_pending_calls(8, "doc_b").size(), 1u);
  auto replaced = answer(old_call);
  ASSERT_TRUE(replaced);
  EXPECT_EQ((*replaced)["reason"], "replaced");
  manager.page_load_committed();
  EXPECT_FALSE(answer(new_call));  // the commit leaves the new document's call alone
  EXPECT_EQ(manager.status_snapshot().pending_count, 1u);
  EXPECT_FALSE(manager.status_snapshot().last_page_crash);  // a navigation is no crash

  // A commit the new document's engine has not polled before: the old document's calls fail then,
  // a call queued meanwhile stays for the new one.
  manager.page_load_started();
  const auto queued = queue_call("applyTimeline");
  manager.page_load_committed();
  ASSERT_TRUE(answer(new_call));
  EXPECT_FALSE(answer(queued));
  EXPECT_TRUE(manager.take_pending_calls(8, "doc_b").empty());
  EXPECT_EQ(manager.take_pending_calls(8, "doc_c").size(), 1u);

  // A load that begins and never commits (a download, a refused address) fails nothing.
  manager.page_load_started();
  EXPECT_EQ(manager.status_snapshot().page_gone_count, 2u);
  EXPECT_FALSE(answer(queued));
}

TEST_F(PageDocumentsTest, TheProjectToReopenHoldsUntilADocumentNamesItsOwnAndIsGivenUpAfterASecondCrash) {
  EXPECT_FALSE(manager.restore_project());
  report("doc_a", {{"projectId", "p1"}});
  manager.web_process_ended(PageEnd::exceeded_memory_limit);
  EXPECT_EQ(manager.status_snapshot().last_page_crash->end, PageEnd::exceeded_memory_limit);
  // Not yet asked for: a second crash before the reopening keeps it.
  manager.web_process_ended(PageEnd::crashed);
  EXPECT_EQ(manager.restore_project(), "p1");
  EXPECT_EQ(manager.status_snapshot().last_page_crash->project_id, "p1");
  report("doc_b", {{"projectId", nullptr}});
  EXPECT_EQ(manager.restore_project(), "p1");
  report("doc_b", {{"projectId", "p1"}});
  EXPECT_FALSE(manager.restore_project());

  // Handed out and the page went down again before naming a project: it is not reopened for ever.
  manager.web_process_ended(PageEnd::terminated);
  EXPECT_EQ(manager.restore_project(), "p1");
  manager.web_process_ended(PageEnd::crashed);
  EXPECT_FALSE(manager.restore_project());
  EXPECT_FALSE(manager.status_snapshot().last_page_crash->project_id);
}

TEST(PageGoneStatus, FailuresMapToTheirHttpStatus) {
  EXPECT_EQ(bridge_failure_http_status(page_gone_answer("exportProject", PageEnd::replaced)), 503u);
  EXPECT_EQ(bridge_failure_http_status(json{{"error", true}, {"code", "project_mismatch"}}), 409u);
  EXPECT_EQ(bridge_failure_http_status(json{{"error", true}, {"code", "invalid_argument"}}), 400u);
  EXPECT_EQ(bridge_failure_http_status(json{{"error", true}, {"message", "boom"}}), 500u);
  EXPECT_EQ(page_gone_answer("x", PageEnd::replaced)["message"],
            "编辑器页面已停止并重新加载（页面已换成新文档），调用 x 没有完成，请重试。");
  EXPECT_EQ(utc_time_text(1765900800123), "2025-12-16T16:00:00.123Z");
}

}  // namespace
}  // namespace zentu::bridge

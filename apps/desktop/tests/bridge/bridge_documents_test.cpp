// The documents of the main view in the bridge queue: the calls a gone document had taken fail at
// once (and only those) with an answer that says what is known of each, the crash is recorded with
// the project the reloaded page reopens and the call it was running, and a page-gone answer maps to
// 503.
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
  std::vector<std::string> ids;

  // Queues a call; its receiver is receivers[index], its id ids[index].
  std::size_t queue_call(const std::string& method) {
    auto created = manager.submit_call(method, json::object());
    receivers.push_back(std::move(created.receiver));
    ids.push_back(created.call_id);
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
  report("doc_a", {{"bridgeStatus", "ready"}, {"projectId", "p1"},
                   {"runningCall", {{"callId", ids[running]}, {"method", "exportProject"}, {"progress", 0.5}}}});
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
  // The running write is named as what may have taken the page down; the write behind it may or may
  // not have stored its change; the read may be sent again.
  EXPECT_EQ(failed[0]["message"], page_gone_answer("exportProject", PageEnd::crashed, true)["message"]);
  EXPECT_EQ(failed[1]["message"], page_gone_answer("applyTimeline", PageEnd::crashed)["message"]);
  EXPECT_EQ(failed[2]["message"], page_gone_answer("getProjectSnapshot", PageEnd::crashed)["message"]);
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
            R"({"reason":"crashed","at_ms":5000,"age_ms":0,"failed_count":3,"project_id":"p1","running_call":{"call_id":")" +
                ids[running] + R"(","method":"exportProject"}})");
  EXPECT_EQ(page_crash_health_json(*s.last_page_crash)["runningCall"],
            (json{{"callId", ids[running]}, {"method", "exportProject"}}));
  EXPECT_EQ(page_crash_health_text(*s.last_page_crash),
            "网页进程曾于 1970-01-01T00:00:05.000Z 崩溃，页面已重新加载。当时页面正在执行调用 exportProject（" + ids[running] +
                "），可能正是它使页面停止；它的改动可能已经保存，也可能没有，请先读取项目快照确认，不要原样再次发送。");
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

TEST_F(PageDocumentsTest, ARunningCallTheLastReportNamesIsNamedOnlyWhileItIsUnanswered) {
  const auto done = queue_call("applyTimeline");
  manager.take_pending_calls(8, "doc_a");
  report("doc_a", {{"runningCall", {{"callId", ids[done]}, {"method", "applyTimeline"}}}});
  ASSERT_TRUE(manager.resolve_call(ids[done], json{{"ok", true}}));
  manager.web_process_ended(PageEnd::crashed);
  EXPECT_FALSE(manager.status_snapshot().last_page_crash->running_call);
  EXPECT_EQ(page_crash_health_text(*manager.status_snapshot().last_page_crash),
            "网页进程曾于 1970-01-01T00:00:01.000Z 崩溃，页面已重新加载。");
}

TEST_F(PageDocumentsTest, TheProjectToReopenHoldsUntilADocumentNamesItsOwnAndIsGivenUpAfterASecondCrash) {
  auto restore = [&] { return manager.restore_project(); };
  EXPECT_FALSE(restore().project_id);
  report("doc_a", {{"projectId", "p1"}});
  manager.web_process_ended(PageEnd::exceeded_memory_limit);
  EXPECT_EQ(manager.status_snapshot().last_page_crash->end, PageEnd::exceeded_memory_limit);
  // Not yet asked for: a second crash before the reopening keeps it.
  manager.web_process_ended(PageEnd::crashed);
  // Every asker learns that it follows a crash until a page has told the person: the first asker
  // may go away (replaced, ended) before it does.
  auto first = restore();
  EXPECT_EQ(first.project_id, "p1");
  EXPECT_TRUE(first.after_crash);
  EXPECT_EQ(manager.status_snapshot().last_page_crash->project_id, "p1");
  report("doc_b", {{"projectId", nullptr}});
  EXPECT_TRUE(restore().after_crash);
  manager.crash_told();
  auto second = restore();
  EXPECT_EQ(second.project_id, "p1");
  EXPECT_FALSE(second.after_crash);
  report("doc_b", {{"projectId", "p1"}});
  EXPECT_FALSE(restore().project_id);

  // Handed out and the page went down again before naming a project: it is not reopened for ever,
  // but the page is still told it follows a crash.
  manager.web_process_ended(PageEnd::terminated);
  EXPECT_EQ(restore().project_id, "p1");
  manager.web_process_ended(PageEnd::crashed);
  auto given_up = restore();
  EXPECT_FALSE(given_up.project_id);
  EXPECT_TRUE(given_up.after_crash);
  EXPECT_FALSE(manager.status_snapshot().last_page_crash->project_id);
  // A page replaced before it told the person leaves it to the next; once told, a replaced page
  // follows no crash.
  manager.page_load_started();
  manager.page_load_committed();
  EXPECT_TRUE(restore().after_crash);
  manager.crash_told();
  manager.page_load_started();
  manager.page_load_committed();
  EXPECT_FALSE(restore().after_crash);
}

TEST(PageGoneStatus, FailuresMapToTheirHttpStatus) {
  EXPECT_EQ(bridge_failure_http_status(page_gone_answer("exportProject", PageEnd::replaced)), 503u);
  EXPECT_EQ(bridge_failure_http_status(json{{"error", true}, {"code", "project_mismatch"}}), 409u);
  EXPECT_EQ(bridge_failure_http_status(json{{"error", true}, {"code", "invalid_argument"}}), 400u);
  EXPECT_EQ(bridge_failure_http_status(json{{"error", true}, {"message", "boom"}}), 500u);
  EXPECT_EQ(utc_time_text(1765900800123), "2025-12-16T16:00:00.123Z");
}

// What the caller of a call whose page went away is told, by what it was doing.
TEST(PageGoneStatus, TheAnswerSaysWhatIsKnownOfTheCall) {
  const std::string stored = "它的改动可能已经保存，也可能没有";
  struct Case {
    const char* method;
    PageEnd end;
    bool running;
    std::string message;
  } cases[] = {
      {"getProjectSnapshot", PageEnd::crashed, false,
       "编辑器页面已停止并重新加载（网页进程崩溃），只读调用 getProjectSnapshot 没有完成，可以重试。"},
      {"applyTimeline", PageEnd::exceeded_memory_limit, false,
       "编辑器页面已停止并重新加载（网页进程超出内存上限），调用 applyTimeline 被中断：" + stored +
           "。再次发送前请先读取项目快照确认。"},
      // A name the table does not know counts as a write.
      {"x", PageEnd::replaced, false,
       "编辑器页面已停止并重新加载（页面已换成新文档），调用 x 被中断：" + stored + "。再次发送前请先读取项目快照确认。"},
      {"applyProject", PageEnd::terminated, true,
       "编辑器页面已停止并重新加载（网页进程被终止）：页面是在执行调用 applyProject 时停止的，可能正是这个调用使页面停止。" +
           stored + "；请先读取项目快照确认，不要原样再次发送这个调用。"},
  };
  for (const auto& c : cases) {
    json answer = page_gone_answer(c.method, c.end, c.running);
    EXPECT_EQ(answer["message"], c.message) << c.method;
    EXPECT_EQ(answer["code"], "page_reloaded");
    EXPECT_TRUE(is_page_gone_text(*bridge_error_message(answer))) << c.method;
  }
}

}  // namespace
}  // namespace zentu::bridge

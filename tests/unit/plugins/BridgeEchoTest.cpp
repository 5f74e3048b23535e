/*
 * Sends commands to the Echo plugin through the test host's queue and compares, character for
 * character, the one script each makes the engine evaluate.
 */
#include <gtest/gtest.h>

#include "TestBridgeHost.h"
#include "plugins/echo/BridgeEcho.h"

namespace vellora {
namespace {

TEST(BridgeEcho, AnswersEachActionWithWhatItWasGiven) {
    auto host = test::TestBridgeHost::make();
    host->addPlugin("Echo", std::make_shared<BridgeEcho>());
    // The number after the callback id is the status: 1 for the echoes, 9 for "fail". With no
    // arguments, echo answers null, while echoMultiPart wraps its whole argument list as messages.
    const struct {
        const char* entry;
        const char* delivered;
    } cases[] = {
        {R"(["e1","Echo","echo",[{"a":[1,"b"]}]])", R"(nativeCallback('e1',1,{"a":[1,"b"]},0, 0))"},
        {R"(["e2","Echo","echo",[]])", "nativeCallback('e2',1,null,0, 0)"},
        {R"(["e3","Echo","echoArrayBuffer",[{"VLRType":"ArrayBuffer","data":"AAEC"}]])",
         R"(nativeCallback('e3',1,{"VLRType":"ArrayBuffer","data":"AAEC"},0, 0))"},
        {R"(["e4","Echo","echoMultiPart",["t",{"VLRType":"ArrayBuffer","data":"/w=="},2]])",
         R"(nativeCallback('e4',1,{"VLRType":"MultiPart","messages":["t",{"VLRType":"ArrayBuffer","data":"/w=="},2]},0, 0))"},
        {R"(["e5","Echo","fail",["no"]])", R"(nativeCallback('e5',9,"no",0, 0))"},
    };
    for (const auto& c : cases) {
        // One host serves all cases, so the last case's script has to go before counting.
        host->engine->evaluated.clear();
        host->queue->enqueueCommandBatch(std::string("[") + c.entry + "]");
        host->queue->executePending();
        ASSERT_EQ(host->engine->evaluated.size(), 1u) << c.entry;
        EXPECT_EQ(host->engine->evaluated[0],
                  std::string("vellora.require('vellora/exec').") + c.delivered);
    }
}

}  // namespace
}  // namespace vellora

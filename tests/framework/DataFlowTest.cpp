/*
 * Checks how PFBase objects pass data to one another: connecting outputs to inputs, calling
 * setters, redirecting inputs and cleaning up when either end is deleted. Small test modules write
 * their calls to a journal owned by the test, so the sequence of strings shows both order and
 * nesting. The journal is held by reference and therefore has to outlive the modules, which is why
 * each test declares it first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FlowEvent.h"
#include "PFBase.h"

namespace {

// Records every call in one shared journal, so order and nesting are visible.
class Recorder : public PFBase {
public:
    Recorder(const std::string& name, std::vector<std::string>& journal)
        : PFBase(nullptr, "NoName"), journal(journal) {
        // Inputs are numbered in the order they are added: "in" is 0, "value" is 1 and "other" is
        // 2. The tests use these numbers directly, so reordering the calls breaks them.
        SetName(name);
        AddInput("in", &Recorder::receive, PF_EVENT, "events");
        AddInput("value", &Recorder::setValue, PF_INT, "a number");
        AddInput("other", &Recorder::setValue, PF_INT, "the same setter again");
        AddOutput("out", PF_EVENT, "events passed on");
    }
    // Sends between the two entries, so whatever a downstream receiver writes appears inside this
    // pair. The event pointer is not used, which lets the tests send null.
    void receive(FlowEvent*) {
        journal.push_back(GetName() + " begin");
        SendOutput(0, nullptr);
        journal.push_back(GetName() + " end");
    }
    // Dereferences its argument, so null must not reach it. Two inputs share this setter, and the
    // input index is what tells them apart.
    void setValue(int* v) {
        value = *v;
        fedIndex = GetInputIndex();
    }
    int value = 0;
    // Starts at -2 because -1 already means that no input is being fed; a remaining -2 proves that
    // setValue did not run.
    int fedIndex = -2;
    std::vector<std::string>& journal;
};

class SourceOnly : public PFBase {
public:
    SourceOnly() : PFBase(nullptr, "source") { AddOutput("out", PF_EVENT, "events"); }
    void send() { SendOutput(0, nullptr); }
};

TEST(SendOutputTest, CallsReceiversInOrderAndNested) {
    std::vector<std::string> journal;
    SourceOnly source;
    Recorder a("a", journal), b("b", journal), c("c", journal);
    source.AddReceiver(0, &a, 0);
    source.AddReceiver("out", &b, "in");
    a.AddReceiver("out", &c, "in");  // a sends on from inside its setter
    source.send();
    // Delivery goes depth first: c, fed by a, finishes before a ends, and b starts only after
    // that.
    const std::vector<std::string> expected{"a begin", "c begin", "c end", "a end", "b begin", "b end"};
    EXPECT_EQ(journal, expected);
}

TEST(SendOutputTest, ConnectionsByNameAndIndexAreEquivalent) {
    std::vector<std::string> journal;
    Recorder sender("s", journal), byName("n", journal), byIndex("i", journal);
    sender.AddReceiver("out", &byName, "value");
    sender.AddReceiver(0, &byIndex, 2);
    int seven = 7;
    sender.SendOutput(0u, &seven);
    EXPECT_EQ(byName.value, 7);
    EXPECT_EQ(byName.fedIndex, 1);
    EXPECT_EQ(byIndex.value, 7);
    EXPECT_EQ(byIndex.fedIndex, 2);
    const PFBase::Output& out = sender.GetOutputs()[0];
    ASSERT_EQ(out.receivers.size(), 2u);
    EXPECT_EQ(out.inputIndices, (std::vector<int>{1, 2}));
}

TEST(SendOutputTest, UnknownNamesConnectNothing) {
    std::vector<std::string> journal;
    Recorder sender("s", journal), receiver("r", journal);
    testing::internal::CaptureStderr();
    // Three separate failures: an unknown output name, an unknown input name and an output index
    // past the single existing output.
    sender.AddReceiver("nope", &receiver, "in");
    sender.AddReceiver("out", &receiver, "nope");
    sender.AddReceiver(3, &receiver, 0);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sender.GetOutputs()[0].receivers.empty());
    EXPECT_NE(errors.find("\"nope\""), std::string::npos);
}

TEST(SetInputTest, ByNameAndIndexRecordTheInputBeingFed) {
    std::vector<std::string> journal;
    Recorder r("r", journal);
    int three = 3, four = 4;
    r.SetInput("other", &three);
    EXPECT_EQ(r.value, 3);
    EXPECT_EQ(r.fedIndex, 2);
    r.SetInput(1, &four);
    EXPECT_EQ(r.value, 4);
    EXPECT_EQ(r.fedIndex, 1);
    EXPECT_EQ(r.GetInputIndex(), -1);  // nothing is being fed any more
}

TEST(SetInputTest, RedirectEqualToTheSetterIsNoRedirect) {
    std::vector<std::string> journal;
    Recorder front("front", journal), back("back", journal);
    int five = 5;
    // Both objects share the member setter, so the redirect equals the setter.
    front.RedirectInput(1, &back, back.GetInputs()[1].setter);
    front.SetInput(1, &five);
    EXPECT_EQ(front.value, 5);
    EXPECT_EQ(back.value, 0);
}

TEST(SetInputTest, RedirectToAnotherSetterFeedsTheTarget) {
    std::vector<std::string> journal;
    Recorder front("front", journal), back("back", journal);
    // Route the number input to the target's event setter: the front setter never runs.
    front.RedirectInput(2, &back, back.GetInputs()[0].setter);
    // The null pointer would crash setValue, so this call also depends on the redirect bypassing
    // the front setter. The target's receive ignores its argument.
    front.SetInput(2, nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"back begin", "back end"}));
    EXPECT_EQ(front.value, 0);
    EXPECT_EQ(front.fedIndex, -2);
}

TEST(LifetimeTest, DeletedReceiverLeavesEveryReceiverList) {
    std::vector<std::string> journal;
    SourceOnly source;
    auto kept = std::make_unique<Recorder>("kept", journal);
    auto gone = std::make_unique<Recorder>("gone", journal);
    source.AddReceiver(0, gone.get(), 0);
    source.AddReceiver(0, kept.get(), 0);
    // The same receiver is connected twice, around another one. Removing just its first entry
    // would leave a dangling pointer that the send below would call.
    source.AddReceiver(0, gone.get(), 0);
    gone.reset();
    ASSERT_EQ(source.GetOutputs()[0].receivers.size(), 1u);
    source.send();
    EXPECT_EQ(journal, (std::vector<std::string>{"kept begin", "kept end"}));
}

TEST(LifetimeTest, DeletedSenderIsForgottenByItsReceivers) {
    std::vector<std::string> journal;
    auto receiver = std::make_unique<Recorder>("r", journal);
    {
        // The inner block ends the sender's life while its receiver lives on.
        SourceOnly source;
        source.AddReceiver(0, receiver.get(), 0);
    }
    // The receiver must not touch its deleted sender when it goes (the sanitizer
    // build turns such a touch into a failure); a new sender still connects.
    SourceOnly again;
    again.AddReceiver(0, receiver.get(), 0);
    again.send();
    // Deletes the receiver while its new sender still exists, so the disconnecting runs against a
    // live object this time.
    receiver.reset();
    EXPECT_EQ(journal, (std::vector<std::string>{"r begin", "r end"}));
}

TEST(LifetimeTest, RemoveReceiverStopsDelivery) {
    std::vector<std::string> journal;
    SourceOnly source;
    Recorder r("r", journal);
    source.AddReceiver(0, &r, 0);
    // The connection was made by index and is removed by name; both forms must identify the same
    // entry.
    source.RemoveReceiver("out", &r, "in");
    source.send();
    EXPECT_TRUE(journal.empty());
}

}  // namespace

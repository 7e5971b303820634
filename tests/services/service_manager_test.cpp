// The broker's service registry: which service each message id reaches, and
// that services keep their state from one request to the next.
#include "services/service_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "component/settings.h"
#include "tests/services/service_fixture.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/test_component.h"

namespace {

using qs_test::BlobText;

TEST(ServiceManagerTest, MapsIdsZeroAndTwoToTheirServicesAndNothingElse) {
    SampleServiceManager registry(nullptr);
    MsgHandlerBase<Channel>* sign_data = registry.GetService(0);
    MsgHandlerBase<Channel>* sign_cert = registry.GetService(2);
    EXPECT_NE(dynamic_cast<QuillstrokePIBrokerSignDataSvc*>(sign_data), nullptr);
    EXPECT_NE(dynamic_cast<QuillstrokePIBrokerSignCertSvc*>(sign_cert), nullptr);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(registry.GetService(0), sign_data);
        EXPECT_EQ(registry.GetService(2), sign_cert);
    }
    for (int id : {1, 3, 4, -1}) EXPECT_EQ(registry.GetService(id), nullptr) << id;
}

TEST(ServiceManagerTest, CreateServiceManagerInstallsTheRegistryForTheTransport) {
    qs_test::ScopedServiceManager restore(nullptr);
    PipeTransport transport;
    ASSERT_TRUE(CreateServiceManager(&transport));
    auto* registry = dynamic_cast<SampleServiceManager*>(g_serviceManager);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->transport(), &transport);
    EXPECT_EQ(FindService(0), registry->GetService(0));
    EXPECT_EQ(FindService(2), registry->GetService(2));
    EXPECT_EQ(FindService(4), nullptr);
}

// Two SignData requests through the receive loop reach one service object:
// what the first left in its fields is what the second reports when it
// looks nothing up.
class ServiceStateTest : public qs_test::ServiceChannelTest {
protected:
    std::string Fields13And14(const std::u16string& thumbprint) {
        script_->thumbprint = thumbprint;
        std::vector<ipc::Value> args;
        args.emplace_back(ipc::ByteBuffer{0, nullptr});
        const std::string text = BlobText(Serve(ipc::kSignDataRequest, std::move(args)));
        // The last two fields and their separators.
        const auto second_last = text.rfind('~', text.rfind('~', text.size() - 2) - 1);
        return text.substr(second_last + 1);
    }

    // Sends one request and closes the client before the reply: the
    // result of the receive loop.
    int ServeToAClosedClient(int msg_id) {
        EXPECT_TRUE(client_->SendRaw(qs_test::EncodeMessage(msg_id, {ipc::Value(ipc::ByteBuffer{0, nullptr})})));
        client_->Pipe() = os::PipeHandle();
        return channel_.Run(&top_dispatch_);
    }

    qs_test::TempStore store_;
    std::unique_ptr<qs_test::ScopedStoreOverride> use_ = store_.UseAsMyStore();
    std::shared_ptr<qs_test::TestComponentScript> script_ =
        std::make_shared<qs_test::TestComponentScript>();
    component::ComponentRegistration registration_ =
        qs_test::RegisterTestComponent(settings::ComponentClassId(), script_);
};

TEST_F(ServiceStateTest, FieldsCarryOverToTheNextRequest) {
    const std::string expired = store_.AddCertificate("old.pem", qs_test::ExpiredCert(storetool::KeyKind::kEc));
    EXPECT_EQ(Fields13And14(base::Utf8ToUtf16(expired)), "1~0~");
    EXPECT_EQ(Fields13And14(u"X"), "1~0~") << "a one-character thumbprint looks nothing up";
    EXPECT_EQ(qs_test::SelectedThumbprintBytes(), expired + std::string(10, '\0'));
}

// A reply that cannot be written ends the receive loop with the write error.
TEST_F(ServiceStateTest, SignDataReplyThatCannotBeWrittenEndsTheLoop) {
    EXPECT_EQ(ServeToAClosedClient(ipc::kSignDataRequest), ipc::kWriteFailed);
}

TEST_F(ServiceStateTest, SignCertReplyThatCannotBeWrittenEndsTheLoop) {
    EXPECT_EQ(ServeToAClosedClient(ipc::kSignCertRequest), ipc::kWriteFailed);
}

}  // namespace

/*
 * Exercises the component runtime inside one process: initialisation counted per thread, creation
 * of objects through registered factories, the run step and per-thread error information.
 * ComRuntimeTest initialises the test's thread and registers factories that make CountedObject
 * instances. These keep g_live_objects up to date, so a reference leaked or released too often on
 * any tested path shows in the count. The ComInitTest cases do without the fixture and start
 * threads of their own, because they need a thread that has not been initialised.
 */
#include "component/com_runtime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "component/error_info.h"
#include "tests/support/env_override.h"

namespace {

using namespace component;

constexpr Guid kClass = GuidLiteral("{0A5C35E2-7E0C-4F59-9D0B-4C1C7B0C5E11}");
// Neither test object answers to this interface, so asking for it makes creation fail after the
// factory has delivered an object.
constexpr Guid kOtherInterface = GuidLiteral("{0A5C35E2-7E0C-4F59-9D0B-4C1C7B0C5E12}");

int g_live_objects = 0;

// A runnable object that counts its live instances.
class CountedObject final : public ComObject<CountedObject, IRunnableObject> {
public:
    explicit CountedObject(HRESULT run_result) : run_result_(run_result) { ++g_live_objects; }
    ~CountedObject() { --g_live_objects; }
    HRESULT QueryInterface(const Guid& iid, void** object) override {
        // IUnknown is answered with the object's one interface, so both ids lead to the same
        // pointer.
        if (iid == IID_IUnknown || iid == IID_IRunnableObject) return Offer<IRunnableObject>(object);
        return NoInterface(object);
    }
    HRESULT Run() override { return run_result_; }

private:
    HRESULT run_result_;
};

// A plain object without a run step.
class PlainObject final : public ComObject<PlainObject, ISupportErrorInfo> {
public:
    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ISupportErrorInfo) return Offer<ISupportErrorInfo>(object);
        return NoInterface(object);
    }
    HRESULT InterfaceSupportsErrorInfo(const Guid&) override { return S_FALSE; }
};

class ComRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Succeeded(CoInitialize(nullptr))); }
    void TearDown() override {
        CoUninitialize();
        // The locals of the test body are gone by now, so an object still alive here means that a
        // reference was not released.
        EXPECT_EQ(g_live_objects, 0);
    }

    // The factory keeps a copy of the pointer, not of the counter: `factory_calls` must stay valid
    // for as long as the factory can be called. Detach() passes the new object's reference to the
    // caller without releasing it.
    ComponentRegistration RegisterCounted(int* factory_calls, HRESULT run_result = S_OK) {
        return RegisterComponentFactory(kClass, [=](IUnknown** object) {
            ++*factory_calls;
            *object = MakeComObject<IUnknown, CountedObject>(run_result).Detach();
            return S_OK;
        });
    }
};

TEST(ComInitTest, CountsPerThreadAndSecondInitialisationReturnsFalse) {
    // A new thread starts with a count of zero, whatever other tests did on the main thread. The
    // count then goes 1, 2, 1, 0 and must stay at 0 on the unmatched call.
    std::thread([] {
        EXPECT_FALSE(IsComInitialized());
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // S_FALSE is a success code: this call counts too and needs its own CoUninitialize().
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        std::thread([] { EXPECT_FALSE(IsComInitialized()); }).join();
        CoUninitialize();
        EXPECT_TRUE(IsComInitialized());
        CoUninitialize();
        EXPECT_FALSE(IsComInitialized());
        CoUninitialize();  // unmatched: ignored
        // S_OK rather than S_FALSE shows that the count was exactly zero, so the unmatched call
        // did not push it below.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
}

TEST(ComInitTest, CreationWithoutInitialisationFailsBeforeAnyFactoryRuns) {
    int calls = 0;
    auto registration = RegisterComponentFactory(kClass, [&](IUnknown**) {
        ++calls;
        return E_FAIL;
    });
    std::thread([] {
        // Starts as a non-null value, so that the null check below proves that the failing call
        // cleared it.
        void* object = &object;
        EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    }).join();
    EXPECT_EQ(calls, 0);
}

TEST_F(ComRuntimeTest, CreatesFromAnInProcessFactoryAndAsksForTheInterface) {
    int calls = 0;
    auto registration = RegisterCounted(&calls);
    void* raw = nullptr;
    ASSERT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IRunnableObject, &raw), S_OK);
    // Adopt() takes over the reference that creation returned. If it added one, the object would
    // outlive both Reset() calls below.
    auto runnable = ComPtr<IRunnableObject>::Adopt(static_cast<IRunnableObject*>(raw));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g_live_objects, 1);

    ComPtr<IRunnableObject> shared = runnable;  // a second reference
    runnable.Reset();
    EXPECT_EQ(g_live_objects, 1);
    shared.Reset();
    EXPECT_EQ(g_live_objects, 0);
}

TEST_F(ComRuntimeTest, AnInterfaceTheObjectLacksReleasesTheObject) {
    int calls = 0;
    auto registration = RegisterCounted(&calls);
    void* raw = &raw;
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, kOtherInterface, &raw), E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(g_live_objects, 0);
}

TEST_F(ComRuntimeTest, RefusesAggregationNullOutAndFactoryFailures) {
    int calls = 0;
    auto registration = RegisterCounted(&calls);
    void* raw = nullptr;
    auto outer = MakeComObject<IUnknown, CountedObject>(S_OK);
    // Aggregation and a null out pointer are refused before the factory is asked, which is why
    // `calls` is still 0 afterwards.
    EXPECT_EQ(CoCreateInstance(kClass, outer.Get(), CLSCTX_ALL, IID_IUnknown, &raw), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(calls, 0);
    outer.Reset();

    // Registered for the same class while the first factory is still in place; the later one must
    // be the one used.
    auto failing = RegisterComponentFactory(kClass, [](IUnknown**) { return E_OUTOFMEMORY; });
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, &raw), E_OUTOFMEMORY);
    EXPECT_EQ(raw, nullptr);
}

TEST_F(ComRuntimeTest, InProcessRegistrationTakesPrecedenceOverFilesUntilRevoked) {
    qs_test::TempFolder folder;
    qs_test::EnvOverride components("QUILLSTROKE_COMPONENTS", folder.Path().string());
    {
        // The inner block closes the file, so its text is on disk before the runtime looks for it.
        // The module it names does not exist: creation through the file can only fail, and success
        // proves that the factory was used.
        std::ofstream file(folder.Path() / (FormatGuid(kClass) + ".component"));
        file << "module=" << (folder.Path() / "missing.so").string() << "\n";
    }
    int calls = 0;
    auto registration = RegisterCounted(&calls);
    void* raw = nullptr;
    ASSERT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, &raw), S_OK);
    ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(raw)).Reset();

    registration.Revoke();
    // With the factory revoked the search reaches the file, and the error is the one for its
    // missing module. The factory count stays at 1.
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, &raw),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(calls, 1);
}

TEST_F(ComRuntimeTest, OleRunCallsTheRunStepWhenTheObjectHasOne) {
    auto failing = MakeComObject<IUnknown, CountedObject>(E_ACCESSDENIED);
    // CountedObject has the run interface, so the result of its Run() comes back; PlainObject
    // lacks it, and that counts as success.
    EXPECT_EQ(OleRun(failing.Get()), E_ACCESSDENIED);
    auto plain = MakeComObject<IUnknown, PlainObject>();
    EXPECT_EQ(OleRun(plain.Get()), S_OK);
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

TEST(ErrorInfoTest, IsPerThreadAndTakenOnce) {
    IErrorInfo* raw = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &raw), S_FALSE);
    // ReportError() returns the code it was given, so it can be used directly in a return
    // statement.
    EXPECT_EQ(ReportError(E_FAIL, u"it broke", u"test"), E_FAIL);
    std::thread([] {
        IErrorInfo* other = nullptr;
        EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);
        EXPECT_EQ(other, nullptr);
    }).join();

    ASSERT_EQ(GetErrorInfo(0, &raw), S_OK);
    auto info = ComPtr<IErrorInfo>::Adopt(raw);
    ComText description;
    ComText source;
    ASSERT_EQ(info->GetDescription(description.Out()), S_OK);
    ASSERT_EQ(info->GetSource(source.Out()), S_OK);
    EXPECT_EQ(description.View(), u"it broke");
    EXPECT_EQ(source.View(), u"test");
    // The first successful GetErrorInfo() removed the information from the thread, so a second
    // call finds none.
    EXPECT_EQ(GetErrorInfo(0, &raw), S_FALSE);

    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);  // clears
    EXPECT_EQ(GetErrorInfo(0, &raw), S_FALSE);
}

}  // namespace

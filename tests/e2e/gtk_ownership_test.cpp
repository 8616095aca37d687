// The owning handles of the GTK backend: what GLib hands over is given back exactly once,
// and an out-parameter fills its owner.

#include <string>

#include <gtest/gtest.h>

#include "platform/gtk/glib_ownership.h"

namespace dorvexa::testing {
namespace {

using namespace platform::gtk;

// Watches an object's finalization.
struct Finalized {
    // Set only by the weak-reference callback when the object is finalized, so it stays false
    // while any owner still holds a reference.
    bool done = false;
    // g_object_weak_ref adds no reference, so watching does not extend the object's life. The
    // callback writes through this, so the Finalized must outlive the object it watches.
    void watch(gpointer object) {
        g_object_weak_ref(
            G_OBJECT(object),
            [](gpointer data, GObject*) { static_cast<Finalized*>(data)->done = true; }, this);
    }
};

TEST(GlibOwnership, AnObjectGoesWithItsLastOwner) {
    Finalized finalized;
    {
        // g_cancellable_new returns a new reference, and the owner adopts it without adding
        // another.
        GObjectPtr<GCancellable> first(g_cancellable_new());
        finalized.watch(first.get());
        // The move hands over the one reference: first becomes empty and second alone releases it
        // when the block ends.
        GObjectPtr<GCancellable> second = std::move(first);
        EXPECT_EQ(first, nullptr);
        EXPECT_FALSE(finalized.done);
    }
    EXPECT_TRUE(finalized.done);
}

TEST(GlibOwnership, AnOutParameterReplacesWhatTheOwnerHeld) {
    // The owner already holds an error, and GLib only sets a GError whose slot is NULL. The
    // matching NOENT error below shows that into releases the earlier error and passes an empty
    // slot.
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "an earlier error"));
    gchar* contents = nullptr;
    EXPECT_FALSE(g_file_get_contents("/nonexistent/dorvexa/file", &contents, nullptr, into(error)));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));

    // A call that succeeds leaves the owner empty: the earlier error does not linger.
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new());
    // Closing a memory stream succeeds without setting an error, so the owner is left empty.
    EXPECT_TRUE(g_input_stream_close(stream.get(), nullptr, into(error)));
    EXPECT_EQ(error, nullptr);
}

TEST(GlibOwnership, OutParametersFillTextOwners) {
    GCharPtr out;
    GCharPtr err;
    gint status = 0;
    GErrorPtr error;
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"),
                     const_cast<gchar*>("printf out; printf err >&2"), nullptr};
    // g_spawn_sync allocates the output buffers and writes them through into(out) and into(err),
    // and the owners free them. If the spawn fails, error_text prints the reason.
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, into(out),
                             into(err), &status, into(error)))
        << error_text(error.get());
    EXPECT_STREQ(out.get(), "out");
    EXPECT_STREQ(err.get(), "err");
}

TEST(GlibOwnership, ASunkVariantIsOwnedAndNoLongerFloating) {
    // g_variant_new_string returns a floating reference. sink_variant takes it over, so the owner
    // holds a full reference, and a null input gives an empty owner.
    GVariantPtr variant = sink_variant(g_variant_new_string("text"));
    ASSERT_NE(variant, nullptr);
    EXPECT_FALSE(g_variant_is_floating(variant.get()));
    EXPECT_STREQ(g_variant_get_string(variant.get(), nullptr), "text");
    EXPECT_EQ(sink_variant(nullptr), nullptr);
}

TEST(GlibOwnership, ErrorTextFallsBackOnlyWithoutAMessage) {
    const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the disk is full"));
    struct Case {
        const GError* error;
        const char* fallback;
        std::string expected;
    };
    const Case cases[] = {
        {error.get(), "unknown error", "the disk is full"},
        {nullptr, "unknown error", "unknown error"},
        {nullptr, "unknown D-Bus error", "unknown D-Bus error"},
    };
    // error_text gives the message when the error is non-null and the fallback otherwise. Called
    // without a fallback, it uses "unknown error".
    for (const Case& c : cases)
        EXPECT_EQ(error_text(c.error, c.fallback), c.expected);
    EXPECT_EQ(error_text(nullptr), "unknown error");
}

}  // namespace
}  // namespace dorvexa::testing

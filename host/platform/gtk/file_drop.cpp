#include "platform/gtk/file_drop.hpp"

#include <memory>
#include <string>
#include <utility>

namespace quor::platform::gtk {

namespace {

constexpr const char* kDropUriListTarget = "text/uri-list";
constexpr const char* kDropFileInfoAttributes = G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE;

// One read in flight. Its callbacks always run, also once cancelled: the read frees itself and reports only while
// its FileDrop is alive.
struct FileDropRead {
    Ref<GFile> file;
    Ref<GCancellable> cancellable;
    std::function<void(DroppedFile)> dropped;
    std::string name;
    std::string buffer;
    Ref<GInputStream> stream;

    void finish(Result<std::string> bytes) {
        if (!g_cancellable_is_cancelled(cancellable.get())) dropped({name, std::move(bytes)});
    }
};

std::string drop_size_limit_text() {
    return "the file is larger than " + std::to_string(kMaxDroppedFileBytes / (1024 * 1024)) + " MB";
}

void drop_read_all_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FileDropRead> read(static_cast<FileDropRead*>(data));
    gsize count = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &count, &error))
        return read->finish(fail("the file could not be read"));
    // One byte more than the limit was asked for: getting it means the file grew past the limit since it was sized.
    if (count > kMaxDroppedFileBytes) return read->finish(fail(drop_size_limit_text()));
    read->buffer.resize(count);
    read->finish(std::move(read->buffer));
}

void drop_file_opened(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FileDropRead> read(static_cast<FileDropRead*>(data));
    g_autoptr(GError) error = nullptr;
    GFileInputStream* stream = g_file_read_finish(G_FILE(source), result, &error);
    if (!stream) return read->finish(fail("the file could not be read"));
    read->stream = Ref<GInputStream>::adopt(G_INPUT_STREAM(stream));
    read->buffer.resize(kMaxDroppedFileBytes + 1);
    FileDropRead* raw = read.release();
    g_input_stream_read_all_async(raw->stream.get(), raw->buffer.data(), raw->buffer.size(), G_PRIORITY_DEFAULT,
                                  raw->cancellable.get(), drop_read_all_done, raw);
}

// Sized before reading, so a large file or a device is refused without a byte read.
void drop_file_sized(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FileDropRead> read(static_cast<FileDropRead*>(data));
    g_autoptr(GError) error = nullptr;
    Ref<GFileInfo> info = Ref<GFileInfo>::adopt(g_file_query_info_finish(G_FILE(source), result, &error));
    if (!info) return read->finish(fail("the file could not be read"));
    if (g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR) return read->finish(fail("it is not a file"));
    if (g_file_info_get_size(info.get()) > static_cast<goffset>(kMaxDroppedFileBytes))
        return read->finish(fail(drop_size_limit_text()));
    FileDropRead* raw = read.release();
    g_file_read_async(raw->file.get(), G_PRIORITY_DEFAULT, raw->cancellable.get(), drop_file_opened, raw);
}

bool drop_offers_uri_list(GdkDragContext* context) {
    const GdkAtom wanted = gdk_atom_intern_static_string(kDropUriListTarget);
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == wanted) return true;
    return false;
}

}  // namespace

FileDrop::FileDrop(GtkWidget* target, std::function<void(DroppedFile)> dropped)
    : target_(target), dropped_(std::move(dropped)), cancellable_(Ref<GCancellable>::adopt(g_cancellable_new())) {
    // Connected before WebKit's own class handlers, which then never see a drop of files.
    g_signal_connect(target_, "drag-drop", G_CALLBACK(on_drop), this);
    g_signal_connect(target_, "drag-data-received", G_CALLBACK(on_data), this);
}

FileDrop::~FileDrop() {
    g_cancellable_cancel(cancellable_.get());
    g_signal_handlers_disconnect_by_data(target_, this);
}

// Anything that can come as a list of addresses is ours; text and the like stay WebKit's.
gboolean FileDrop::on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (!drop_offers_uri_list(context)) return FALSE;
    self->awaited_ = context;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kDropUriListTarget), time);
    return TRUE;
}

void FileDrop::on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                       guint time, gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (context != self->awaited_) return;
    self->awaited_ = nullptr;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    g_auto(GStrv) uris = gtk_selection_data_get_uris(selection);
    // The first local file counts, as when one file is opened; a web address is no file to read.
    const char* uri = nullptr;
    for (char** u = uris; u && *u && !uri; ++u)
        if (g_str_has_prefix(*u, "file:")) uri = *u;
    gtk_drag_finish(context, uri != nullptr, FALSE, time);
    if (uri) self->read(uri);
}

void FileDrop::read(const char* uri) {
    auto read = std::make_unique<FileDropRead>();
    read->file = Ref<GFile>::adopt(g_file_new_for_uri(uri));
    read->cancellable = cancellable_;
    read->dropped = dropped_;
    g_autofree char* base = g_file_get_basename(read->file.get());
    g_autofree char* name = base ? g_filename_display_name(base) : nullptr;
    read->name = name ? name : "";
    FileDropRead* raw = read.release();
    g_file_query_info_async(raw->file.get(), kDropFileInfoAttributes, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT,
                            raw->cancellable.get(), drop_file_sized, raw);
}

}  // namespace quor::platform::gtk

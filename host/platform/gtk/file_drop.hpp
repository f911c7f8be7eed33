#pragma once
// Files dropped on the webview. WebKit gives the page only the file's address, and would insert it as text, so the
// host takes the drop, reads the file within kMaxDroppedFileBytes and hands the bytes on. Nothing navigates.
#include <gtk/gtk.h>

#include <functional>

#include "platform/gtk/gobject.hpp"
#include "platform/shell.hpp"

namespace quor::platform::gtk {

class FileDrop {
public:
    FileDrop(GtkWidget* target, std::function<void(DroppedFile)> dropped);
    ~FileDrop();
    FileDrop(const FileDrop&) = delete;
    FileDrop& operator=(const FileDrop&) = delete;

private:
    static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    static void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info,
                        guint time, gpointer self);
    void read(const char* uri);

    GtkWidget* target_;
    std::function<void(DroppedFile)> dropped_;
    Ref<GCancellable> cancellable_;
    GdkDragContext* awaited_ = nullptr;  // the drop whose file list we asked for
};

}  // namespace quor::platform::gtk

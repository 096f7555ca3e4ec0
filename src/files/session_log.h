// A connection's session log: what the pane shows, appended to a file as it arrives.
#pragma once

#include <QFile>
#include <QString>

namespace velqor {

class SessionLog {
public:
    SessionLog() = default;
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;
    ~SessionLog(); // closes the log

    // Opens `path` for appending, creating its folder; a file that is already there (a second
    // connection within the same second) is continued, never replaced, and only when it is the
    // user's own regular file: a link or anything else in its place is refused. Returns an empty
    // text, or the reason the log could not be opened (it then stays closed).
    QString open(const QString& path);

    // Appends `text` (line breaks as "\n") in UTF-8 with the platform's line ends. The file is
    // unbuffered, so the text is with the operating system when this returns. Returns an empty
    // text, or the reason the write failed; the log is then closed.
    QString append(const QString& text);

    // Ends the log; a log that received no text is removed.
    void close();
    bool is_open() const { return file_.isOpen(); }
    QString path() const { return path_; }

private:
    QFile file_;
    QString path_; // of the open log
};

} // namespace velqor

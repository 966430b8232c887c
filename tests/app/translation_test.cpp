#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLocale>
#include <QMessageBox>
#include <QString>

#include "app/start_up.h"

namespace mojing::test {
namespace {

// What a button shows, without the '&' that marks its shortcut key.
QString Shown(const QAbstractButton* button) {
    return button == nullptr ? QString() : button->text().remove(QLatin1Char('&'));
}

// The boxes as the window makes them: a question with Yes and No, a message with OK. A Chinese
// user sees Qt's Chinese, anyone else its English; each locale replaces the one before.
TEST(QtTranslations, StandardButtonsSpeakTheLocalesLanguage) {
    struct Case {
        const char* locale;
        bool translated;
        const char* yes;
        const char* no;
        const char* ok;
    };
    const Case cases[] = {
        {"zh_CN", true, "是", "否", "确定"},
        {"C", false, "Yes", "No", "OK"},
        {"zh_CN", true, "是", "否", "确定"},
        {"en_US", true, "Yes", "No", "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(InstallQtTranslations(QLocale(QString::fromLatin1(c.locale))), c.translated);
        QMessageBox question(QMessageBox::NoIcon, QStringLiteral("信息："), QStringLiteral("?"),
                             QMessageBox::Yes | QMessageBox::No);
        QMessageBox message(QMessageBox::NoIcon, QStringLiteral("信息："), QStringLiteral("!"),
                            QMessageBox::Ok);
        // Chinese adds the key in brackets, 是(Y): what counts is what the button starts with.
        EXPECT_TRUE(Shown(question.button(QMessageBox::Yes)).startsWith(QString::fromUtf8(c.yes)))
            << Shown(question.button(QMessageBox::Yes)).toStdString();
        EXPECT_TRUE(Shown(question.button(QMessageBox::No)).startsWith(QString::fromUtf8(c.no)))
            << Shown(question.button(QMessageBox::No)).toStdString();
        EXPECT_TRUE(Shown(message.button(QMessageBox::Ok)).startsWith(QString::fromUtf8(c.ok)))
            << Shown(message.button(QMessageBox::Ok)).toStdString();
    }
    InstallQtTranslations(QLocale::c());
}

}  // namespace
}  // namespace mojing::test

// What the Replace Port and the login server dialogs share, run on both:
// the opening, the keys (Enter, Escape, Tab, the access keys) and the
// fresh start at every opening.

#include "dialogtest.h"

#include <QApplication>
#include <QTest>

namespace {

using uitest::Find;

template <typename Kind>
class SingleFieldDialog : public uitest::DialogAlone<Kind> {};

using Kinds = ::testing::Types<uitest::PortKind, uitest::LoginKind>;

struct KindName {
    template <typename Kind>
    static std::string GetName(int)
    {
        return Kind::Field;
    }
};

TYPED_TEST_SUITE(SingleFieldDialog, Kinds, KindName);

TYPED_TEST(SingleFieldDialog, OpensWithTheCurrentTextWhollySelectedAndTheFirstKeyReplacesIt)
{
    EXPECT_EQ(this->field.text(), TypeParam::Opening());
    EXPECT_EQ(this->field.selectedText(), TypeParam::Opening());
    EXPECT_EQ(QApplication::focusWidget(), &this->field);
    EXPECT_TRUE(this->cmdOk.isEnabled());

    QTest::keyClick(&this->field, TypeParam::FirstKey);
    EXPECT_EQ(this->field.text(), TypeParam::FirstKeyText());
    EXPECT_TRUE(this->cmdOk.isEnabled());
}

TYPED_TEST(SingleFieldDialog, EnterActsAsOkOnlyWhileOkIsEnabled)
{
    this->type(TypeParam::Refused());
    ASSERT_FALSE(this->cmdOk.isEnabled());
    QTest::keyClick(&this->field, Qt::Key_Return);
    EXPECT_TRUE(this->dialog.isVisible());
    EXPECT_FALSE(this->store.Exists());

    this->type(TypeParam::Suffix());
    ASSERT_EQ(this->field.text(), TypeParam::Refused() + TypeParam::Suffix());
    QTest::keyClick(&this->field, Qt::Key_Return);
    EXPECT_FALSE(this->dialog.isVisible());
    EXPECT_EQ(TypeParam::InForce(this->settings), TypeParam::RefusedWithSuffixStored());
    EXPECT_EQ(this->store.StoredAt(QString::fromLatin1(TypeParam::Key)), TypeParam::RefusedWithSuffixStored());
}

// Escape is Cancel, from the box and from either button: the dialog closes
// and nothing is stored, an accepted text typed or not.
TYPED_TEST(SingleFieldDialog, EscapeCancels)
{
    for (const char* from : {TypeParam::Field, "cmdOk", "cmdCancel"}) {
        SCOPED_TRACE(from);
        this->reopenActive();
        this->type(TypeParam::Accepted());
        QWidget& control = Find<QWidget>(this->dialog, from);
        control.setFocus();
        QTest::keyClick(&control, Qt::Key_Escape);
        EXPECT_FALSE(this->dialog.isVisible());
        EXPECT_EQ(this->dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(this->store.Exists());
        EXPECT_EQ(TypeParam::InForce(this->settings), TypeParam::Opening());
    }
}

TYPED_TEST(SingleFieldDialog, EveryOpeningStartsAfreshFromTheCurrentSetting)
{
    this->type(TypeParam::Refused());
    ASSERT_FALSE(this->cmdOk.isEnabled());
    QTest::mouseClick(&this->cmdCancel, Qt::LeftButton);
    ASSERT_FALSE(this->dialog.isVisible());

    this->dialog.Form_Load();
    EXPECT_EQ(this->field.text(), TypeParam::Opening());
    EXPECT_EQ(this->field.selectedText(), TypeParam::Opening());
    EXPECT_TRUE(this->cmdOk.isEnabled());

    // After an OK the next opening shows what OK stored, not what was typed.
    this->dialog.show();
    this->type(TypeParam::Accepted());
    QTest::mouseClick(&this->cmdOk, Qt::LeftButton);
    ASSERT_FALSE(this->dialog.isVisible());
    this->dialog.Form_Load();
    EXPECT_EQ(this->field.text(), TypeParam::AcceptedStored());
    EXPECT_EQ(this->field.selectedText(), TypeParam::AcceptedStored());
}

TYPED_TEST(SingleFieldDialog, TabGoesFromTheBoxThroughTheButtonsAndBack)
{
    this->activate();
    ASSERT_EQ(QApplication::focusWidget(), &this->field);
    for (const char* name : TypeParam::TabOrder()) {
        SCOPED_TRACE(name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), &Find<QWidget>(this->dialog, name));
    }
}

TYPED_TEST(SingleFieldDialog, AltOActsAsOkAndAltCAsCancel)
{
    // An access key presses its button and lets go a moment later, as if
    // clicked, so each check waits for the click to land.
    this->activate();
    this->type(TypeParam::Accepted());
    QTest::keyClick(&this->field, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !this->dialog.isVisible(); }, 2000));
    EXPECT_FALSE(this->store.Exists());

    this->reopenActive();
    this->type(TypeParam::Accepted());
    QTest::keyClick(&this->field, Qt::Key_O, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !this->dialog.isVisible(); }, 2000));
    EXPECT_EQ(this->store.StoredAt(QString::fromLatin1(TypeParam::Key)), TypeParam::AcceptedStored());
}

} // namespace

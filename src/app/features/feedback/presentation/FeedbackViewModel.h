#pragma once

#include "features/feedback/domain/Feedback.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qf {

class FeedbackApi;
class ScreenServices;

// The feedback form: the chosen kind, the two fields, their checks on submit, and one submission
// at a time. Lives as long as the screen; an answer that arrives after it is gone is dropped.
class FeedbackViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int selectedType READ selectedType WRITE selectType NOTIFY changed)
    Q_PROPERTY(QStringList typeChoices READ typeChoices NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString descriptionHint READ descriptionHint NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(QString descriptionError READ descriptionError NOTIFY changed)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)

public:
    static constexpr int descriptionLimit = 1000;

    explicit FeedbackViewModel(QObject *parent = nullptr);

    void attach(ScreenServices &services);

    int selectedType() const { return int(type_); }
    void selectType(int type);
    QStringList typeChoices() const;
    QString description() const { return description_; }
    void setDescription(const QString &text);
    QString email() const { return email_; }
    void setEmail(const QString &text);
    QString descriptionHint() const;
    QString counter() const;
    QString descriptionError() const { return descriptionError_; }
    QString emailError() const { return emailError_; }
    bool running() const { return running_; }
    int maxLength() const { return descriptionLimit; }

    // Checks the fields and, when they pass, sends them. Does nothing while a submission runs.
    Q_INVOKABLE void submit();
    // After the answer's dialog: on success the form is emptied; either way it may be sent again.
    Q_INVOKABLE void finishSubmission(bool succeeded);
    // Puts everything the user wrote, with the version and the system, on the clipboard.
    Q_INVOKABLE QString copyReport();
    // The report as copied.
    QString reportText() const;

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    void succeeded(const QString &message);
    void failed(const QString &message);

private:
    void checkFields();
    void onAnswer(const FeedbackResponse &response);

    QPointer<ScreenServices> services_;
    FeedbackType type_ = FeedbackType::bug;
    QString description_;
    QString email_;
    QString descriptionError_;
    QString emailError_;
    bool running_ = false;
};

} // namespace qf

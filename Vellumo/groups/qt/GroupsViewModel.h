#pragma once

#include "common/qt/RowListModel.h"
#include "groups/GroupsEditor.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace vellumo {

class MeetingGroupsModel;

// One group of the editor: its field's text, its count and whether the field shows the failure.
struct GroupEditorRow {
    Q_GADGET
    Q_PROPERTY(QString groupId MEMBER groupId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString countText MEMBER countText)
    Q_PROPERTY(QString rowLabel MEMBER rowLabel)
    Q_PROPERTY(QString deleteLabel MEMBER deleteLabel)
    Q_PROPERTY(bool isInvalid MEMBER isInvalid)
public:
    QString groupId;
    QString name;
    QString countText; // empty while the count is unknown
    QString rowLabel;
    QString deleteLabel;
    bool isInvalid = false;
    bool operator==(const GroupEditorRow&) const = default;
};

// The meeting groups as QML reads them (the `Groups` singleton of Vellumo.Groups): the
// editor's rows, fields, failure line and deletion dialog, and the group picker's label and
// menu rows for a meeting's group id.
class GroupsViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Groups)
    QML_SINGLETON
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(bool isNewNameInvalid READ isNewNameInvalid NOTIFY changed)
    Q_PROPERTY(QString failureLine READ failureLine NOTIFY changed)
    Q_PROPERTY(bool hasPendingDeletion READ hasPendingDeletion NOTIFY changed)
    Q_PROPERTY(QVariant deletionDialog READ deletionDialog NOTIFY changed)
    Q_PROPERTY(QVariant texts READ texts CONSTANT)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    explicit GroupsViewModel(MeetingGroupsModel& model, QObject* parent = nullptr);
    ~GroupsViewModel() override;

    static GroupsViewModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QAbstractListModel* rows() { return &rows_; }
    QString newName() const;
    void setNewName(const QString& name);
    bool canAdd() const { return editor_.canAdd(); }
    bool isNewNameInvalid() const { return editor_.isNewNameInvalid(); }
    QString failureLine() const;
    bool hasPendingDeletion() const { return editor_.pendingDeletion().has_value(); }
    QVariant deletionDialog() const;
    QVariant texts() const;
    int revision() const { return revision_; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void setNameDraft(const QString& groupId, const QString& text);
    Q_INVOKABLE void commitRename(const QString& groupId);
    Q_INVOKABLE void createGroup();
    Q_INVOKABLE void requestDeletion(const QString& groupId);
    Q_INVOKABLE void confirmDeletion();
    Q_INVOKABLE void cancelDeletion();
    // The group picker of a meeting whose effective group id is `groupId` (empty: none).
    Q_INVOKABLE QString pickerLabel(const QString& groupId) const;
    Q_INVOKABLE QString pickerAccessibleLabel(const QString& groupId) const;
    Q_INVOKABLE QVariantList pickerRows(const QString& groupId) const;
    Q_INVOKABLE QVariant pickerTexts() const;

Q_SIGNALS:
    void changed();
    // A rename or deletion went through; the window corrects a list filter naming a lost group.
    void groupsMutated();

private:
    void refresh();

    MeetingGroupsModel& model_;
    GroupsEditor editor_;
    RowListModel<GroupEditorRow> rows_;
    std::vector<std::function<void()>> stops_;
    int revision_ = 0;
};

} // namespace vellumo

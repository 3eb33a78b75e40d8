/*
 * Tests a list model that takes whole new lists of rows and tells its views just what differs. A
 * small row type with two properties stands in for real data, and a log turns the model's signals
 * into short strings that can be compared with an expected list. Roles, fixed steps, random edits
 * and following an observed collection are each tested on a model of their own. Qt's own model
 * tester runs beside the fixed and random edits to check the signals against the item model
 * contract.
 */
#include "common/qt/RowListModel.h"

#include <QAbstractItemModelTester>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace vellumo {
namespace {

// The properties become the model's roles in this order: name is Qt::UserRole and age is
// Qt::UserRole + 1. Reordering them breaks the tests that use those numbers.
struct Person {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int age MEMBER age)
public:
    QString name;
    int age = 0;
    bool operator==(const Person&) const = default;
};

// Everyone gets the age 30, so rows built here differ by name alone.
std::vector<Person> people(std::initializer_list<const char*> names)
{
    std::vector<Person> out;
    for (const char* name : names) out.push_back({QString::fromLatin1(name), 30});
    return out;
}

// Every signal a view could act on, in order.
struct SignalLog {
    QStringList entries;

    // The connections keep a pointer to this log and have no context object to end them, so the
    // log must not be copied or moved and must be alive whenever the model emits.
    explicit SignalLog(QAbstractItemModel& model)
    {
        // The slots below capture this helper by copy, since it ends with the constructor. Both
        // row numbers are inclusive: "insert 0-1" means two rows.
        const auto range = [this](const char* what, int first, int last) {
            entries.append(QStringLiteral("%1 %2-%3").arg(QString::fromLatin1(what)).arg(first).arg(last));
        };
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [=](const QModelIndex&, int first, int last) { range("insert", first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [=](const QModelIndex&, int first, int last) { range("remove", first, last); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [=](const QModelIndex& from, const QModelIndex& to) { range("change", from.row(), to.row()); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { entries.append(QStringLiteral("reset")); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { entries.append(QStringLiteral("layout")); });
    }
};

QStringList names(const QAbstractItemModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) out.append(model.index(row, 0).data(Qt::UserRole).toString());
    return out;
}

TEST(RowListModel, ItsRolesAreTheRowTypesPropertiesByName)
{
    RowListModel<Person> model;
    model.setRows({{QStringLiteral("Ada"), 36}});
    const auto roles = model.roleNames();
    ASSERT_EQ(roles.size(), 2);
    const int nameRole = roles.key("name");
    const int ageRole = roles.key("age");
    EXPECT_EQ(model.index(0, 0).data(nameRole).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(model.index(0, 0).data(ageRole).toInt(), 36);
    // Roles outside the two properties give an invalid value, as does a row past the end, rather
    // than a default one.
    EXPECT_FALSE(model.index(0, 0).data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.index(0, 0).data(Qt::UserRole + 2).isValid());
    EXPECT_FALSE(model.index(1, 0).data(nameRole).isValid());
}

TEST(RowListModel, TellsViewsOfInsertsRemovalsAndChangesNeverAReset)
{
    struct Step {
        std::vector<Person> rows;
        QStringList expected;
    };
    // Each step starts from the rows the previous one left. Going from a, x, d1, c to a, c keeps
    // the first and last rows, so the signal is "remove 1-2"; going on to a, final, draft changes
    // row 1 and then inserts row 2.
    const std::vector<Step> steps = {
        {people({"a", "b"}), {"insert 0-1"}},
        {people({"a", "b", "c"}), {"insert 2-2"}},                 // an append
        {people({"a", "b", "c"}), {}},                             // nothing new
        {people({"a", "x", "c"}), {"change 1-1"}},                 // an edit in place
        {people({"a", "x", "d1", "c"}), {"insert 2-2"}},           // one row in the middle
        {people({"a", "c"}), {"remove 1-2"}},                      // two rows out of the middle
        {people({"a", "final", "draft"}), {"change 1-1", "insert 2-2"}},
        {people({"a", "done"}), {"change 1-1", "remove 2-2"}},
        {{}, {"remove 0-1"}},
    };
    RowListModel<Person> model;
    // In Fatal mode a breach of the model contract, such as a wrong row count during an insert,
    // ends the test program at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    SignalLog log(model);
    int counts = 0;
    QObject::connect(&model, &RowListModelBase::countChanged, [&] { ++counts; });
    int expectedCounts = 0;
    int lastCount = 0;
    for (const auto& step : steps) {
        log.entries.clear();
        model.setRows(step.rows);
        EXPECT_EQ(log.entries, step.expected) << names(model).join(',').toStdString();
        EXPECT_EQ(model.rows(), step.rows);
        // The count signal is due just when the size differs from the last step, so an edit in
        // place must not send it. The sizes 2, 3, 3, 3, 4, 2, 3, 2, 0 give seven signals in nine
        // steps.
        if (model.count() != lastCount) ++expectedCounts;
        lastCount = model.count();
        EXPECT_EQ(counts, expectedCounts);
    }
}

TEST(RowListModel, EndsEqualToAnySequenceOfValuesItIsGiven)
{
    RowListModel<Person> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    SignalLog log(model);
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(35);
    std::vector<Person> rows;
    for (int round = 0; round < 400; ++round) {
        // Gives an index from 0 to size - 1, or 0 for an empty list. The insert passes size + 1 so
        // that the end is a possible place too.
        const auto at = [&](std::size_t size) { return size == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };
        switch (random() % 4) {
        case 0: rows.push_back({QString::number(round), round}); break;
        case 1: rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at(rows.size() + 1)), {QString::number(round), round}); break;
        // On an empty list this does nothing, and the model is then given the rows it already has.
        case 2: if (!rows.empty()) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at(rows.size()))); break;
        case 3: if (!rows.empty()) rows[at(rows.size())].age = round; break;
        }
        model.setRows(rows);
        ASSERT_EQ(model.rows(), rows) << round;
        ASSERT_EQ(model.rowCount(), static_cast<int>(rows.size()));
        // Reads through data() as a view would, not through the stored rows. Ages come from the
        // round number, so no two rows share one and a misplaced row shows.
        for (std::size_t row = 0; row < rows.size(); ++row)
            ASSERT_EQ(model.index(static_cast<int>(row), 0).data(Qt::UserRole + 1).toInt(), rows[row].age) << round;
    }
    EXPECT_FALSE(log.entries.contains(QStringLiteral("reset")));
    EXPECT_FALSE(log.entries.contains(QStringLiteral("layout")));
}

TEST(RowListModel, FollowsAnObservedCollectionUntilToldToStop)
{
    Observed<std::vector<std::string>> source(std::vector<std::string>{"a"});
    RowListModel<Person> model;
    // Following fills the model at once from the current value; later values arrive through set().
    model.follow(source, [](const std::string& name) { return Person{QString::fromStdString(name), 1}; });
    EXPECT_EQ(names(model), QStringList{QStringLiteral("a")});
    // Created after the first fill, so the log holds just what the later set() causes.
    SignalLog log(model);
    source.set({"a", "b"});
    EXPECT_EQ(names(model), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(log.entries, QStringList{QStringLiteral("insert 1-1")});

    // Stopping keeps the rows already shown and ignores later values.
    model.stopFollowing();
    source.set({"c"});
    EXPECT_EQ(names(model), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // A model that goes first leaves the collection with no observer of it.
    {
        RowListModel<Person> shortLived;
        shortLived.follow(source, [](const std::string& name) { return Person{QString::fromStdString(name), 1}; });
    }
    // Had the destroyed model left its observer behind, this set() would call into it.
    source.set({"d"});
}

} // namespace
} // namespace vellumo

#include "RowListModelTests.moc"

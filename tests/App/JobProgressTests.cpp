/*
 * Checks the state a long job shows to the interface: whether it runs, how far it is, and its line
 * or error. A run goes from start through any number of reports to either finish or fail, and the
 * next start clears what the last one left. The signal tests hold the rule that an update notifies
 * once, and only if it changed something.
 */
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QSignalSpy>

#include "Corvel/Services/JobProgress.h"

using namespace corvel;

namespace {

TEST(JobProgressTest, ARunReportsThenLeavesItsSummaryOrItsError)
{
    JobProgress job;
    EXPECT_FALSE(job.running());
    EXPECT_TRUE(job.summary().isNull());
    EXPECT_TRUE(job.error().isNull());

    job.start(QStringLiteral("Lecture…"));
    EXPECT_TRUE(job.running());
    EXPECT_EQ(job.summary(), QStringLiteral("Lecture…"));
    job.report(QStringLiteral("Analyse 1/4…"), 0.25);
    EXPECT_EQ(job.fraction(), 0.25);
    // A line without a fraction keeps the one reached.
    job.report(QStringLiteral("Analyse 2/4…"));
    EXPECT_EQ(job.fraction(), 0.25);
    EXPECT_EQ(job.summary(), QStringLiteral("Analyse 2/4…"));

    job.finish(QStringLiteral("4 importée(s)"));
    EXPECT_FALSE(job.running());
    // The fraction goes back to zero at the end, while the summary stays to be read.
    EXPECT_EQ(job.fraction(), 0.0);
    EXPECT_EQ(job.summary(), QStringLiteral("4 importée(s)"));

    job.start();
    job.fail(QStringLiteral("Échec de la lecture"));
    EXPECT_FALSE(job.running());
    EXPECT_TRUE(job.summary().isNull());
    EXPECT_EQ(job.error(), QStringLiteral("Échec de la lecture"));
    // A new run forgets the last failure.
    job.start();
    EXPECT_TRUE(job.error().isNull());
}

TEST(JobProgressTest, OneSignalPerUpdateThatChangesSomething)
{
    JobProgress job;
    QSignalSpy changed(&job, &JobProgress::changed);
    // Nothing has run yet, so neither call has anything to change or to announce.
    job.reset();
    job.finish();
    EXPECT_EQ(changed.count(), 0);

    // Flag, fraction and line in one update: one notification.
    job.start(QStringLiteral("Analyse…"));
    EXPECT_EQ(changed.count(), 1);
    job.report(QStringLiteral("Analyse…"), 0);
    job.setFraction(0);
    EXPECT_EQ(changed.count(), 1);
    // An empty line is a line, not the absence of one.
    job.report(QStringLiteral(""));
    EXPECT_EQ(changed.count(), 2);
    // Qt compares a null string and an empty one as equal, so this change is seen only if nullness
    // is compared as well.
    job.report(QString());
    EXPECT_EQ(changed.count(), 3);
    job.finish();
    job.finish();
    EXPECT_EQ(changed.count(), 4);
}

TEST(JobProgressTest, PropertiesAreObservableThroughTheMetaObject)
{
    JobProgress job;
    job.start(QStringLiteral("Import 1/2…"));
    EXPECT_TRUE(job.property("running").toBool());
    EXPECT_EQ(job.property("summary").toString(), QStringLiteral("Import 1/2…"));
    const QMetaObject* meta = job.metaObject();
    // Starting at the offset leaves out the properties inherited from QObject.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        EXPECT_TRUE(meta->property(i).hasNotifySignal()) << meta->property(i).name();
}

} // namespace

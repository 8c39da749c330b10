#pragma once

// A cash list's rows read while another program holds the data file's lock: the fixture stores the movements the
// list shows, and PaintWatch sees a widget's paints as they pass.

#include "platform/app_exit.h"
#include "sale_screen_fixture.h"
#include "sales/cash_list_form.h"
#include "shop/engine_error_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <utility>

// Counts the paints of a widget in progress: its paint events are passed on from inside this filter. afterPaint,
// when given, runs once each paint has passed.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget& widget, std::function<void()> afterPaint = {})
        : m_widget(widget), m_afterPaint(std::move(afterPaint))
    {
        widget.installEventFilter(this);
    }
    ~PaintWatch() override { m_widget.removeEventFilter(this); }
    bool painting() const { return m_depth > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_widget || event->type() != QEvent::Paint || m_passing)
            return false;
        m_passing = true;
        ++m_depth;
        QCoreApplication::sendEvent(&m_widget, event);
        --m_depth;
        m_passing = false;
        if (m_afterPaint)
            m_afterPaint();
        return true;
    }

private:
    QWidget& m_widget;
    std::function<void()> m_afterPaint;
    int m_depth = 0;
    bool m_passing = false;
};

class ListRowsWaitTest : public SaleScreenTest
{
protected:
    static constexpr int kMovements = 300;

    void SetUp() override
    {
        SaleScreenTest::SetUp();
        const dbDateTime now(time_t(QDateTime::currentSecsSinceEpoch()));
        for (int i = 1; i <= kMovements; ++i) {
            Cash movement;
            movement.transDate = RecordDateTime(now);
            movement.amount = real4(i);
            insert(movement);
        }
        database.commit();
    }

    // Shows the list with its first rows read, nothing left open; the view of its grid.
    static QTableView& showList(TCashListForm& list)
    {
        list.show();
        auto* view = list.grid->findChild<QTableView*>();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        database.commit();
        return *view;
    }

    RecordingProgramExit programExit;
    ProgramExitScope exitScope{programExit};
    const ExceptionTextScope words{engineExceptionText};
};

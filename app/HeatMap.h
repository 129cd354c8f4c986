#pragma once
// A member's week at a glance: 7 rows (Monday to Sunday) by 24 hours, each
// cell shaded from the palette's base colour to its highlight colour by the
// share of that hour's fills on which the member was listed. A cell without
// a fill is left unshaded and crossed. Screen readers get the three best
// hours in words.

#include "History.h"

#include <QWidget>

class HeatMap : public QWidget {
    Q_OBJECT
public:
    explicit HeatMap(QWidget* parent = nullptr);

    // number in code page 932 bytes, shown as plain text.
    void SetMember(const std::string& number, const history::HourCells& cells);
    void Clear();
    const history::HourCells& Cells() const { return m_cells; }
    // The cell under a point, or -1.
    int CellAt(QPoint point) const;
    QRect CellRect(int cell) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void describe();
    int labelWidth() const;

    history::HourCells m_cells{};
    QString m_number;
};

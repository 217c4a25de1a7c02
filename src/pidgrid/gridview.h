#pragma once

#include <QHeaderView>
#include <QTableView>
#include <QTimer>

namespace pidgrid {

// The header row of the grid, whose height the grid fits to its font.
class GridHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit GridHeader(QWidget *parent = nullptr);
    void setFittedHeight(int height);
    QSize sizeHint() const override;

private:
    int fittedHeight_ = 22;
};

// The PID grid control: cells that cannot be edited, black grid lines, a grey header row, both
// scroll bars as needed, a zoom that adds points to every font, rows fitted to their text and
// columns scaled to fill the visible width.
class GridView : public QTableView
{
    Q_OBJECT
public:
    static constexpr int CellFontPixels = 13;
    static constexpr int HeaderFontPixels = 11;
    static constexpr int DefaultColumnWidth = 128;
    // The host may send far more packets than anyone can read: the cells repaint at most
    // once in this many milliseconds.
    static constexpr int RepaintInterval = 25;

    explicit GridView(QWidget *parent = nullptr);

    int zoom() const { return zoom_; }
    void setZoom(int points);
    QFont cellFont() const;
    QFont headerFont() const;

    // Row 0 is the header row; rows 1 to 20 hold the cells.
    void fitRowHeight(int row);
    int gridRowHeight(int row) const;
    void setDefaultColumnWidth(int width);
    void scaleColumnsToFill();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    static QFont zoomed(int pixels, int zoom);

    GridHeader *header_;
    QTimer repaintTimer_;
    int zoom_ = 0;
};

} // namespace pidgrid

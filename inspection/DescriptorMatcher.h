#pragma once
// Best-of-two-nearest matching of two sets of SIFT descriptors by exact nearest neighbours.
//
// The rule is that of the stitching module's matcher: a descriptor of the first set is matched
// with its nearest one in the second set when that is closer than (1 - confidence) times the
// second nearest; the same is done the other way round, and each pair found only that way is
// added. The nearest neighbours are exact (the approximate k-d-tree search is random and may miss
// one), found for both ways in one pass over all pairs of descriptors. SIFT descriptors hold whole
// numbers from 0 to 255, so the squared distances are computed exactly in integers; on a tie the
// lower index counts as nearer.
//
// The second set (the reference) is prepared once; the buffers are kept between calls.

#include <opencv2/core.hpp>
#include <vector>

namespace mm {

class DescriptorMatcher {
public:
    // Takes the reference descriptors (CV_32F or CV_8U, one per row, 128 columns as SIFT gives).
    // False when they cannot be held as whole numbers from 0 to 255.
    bool setReference(const cv::Mat& descriptors);
    int referenceCount() const { return m_ref.rows; }
    // The matches of query (same form) with the reference: DMatch(queryIdx, trainIdx, distance),
    // first those found from the query side in query order, then those found only from the
    // reference side in reference order. False when query does not fit.
    bool match(const cv::Mat& query, float confidence, std::vector<cv::DMatch>& matches);

private:
    struct Nearest {
        int d0 = -1, d1 = -1;  // squared distances of the nearest and the second nearest (-1: none)
        int i0 = -1;           // index of the nearest
        void offer(int dist, int index) {
            if (d0 < 0 || dist < d0) {
                d1 = d0;
                d0 = dist;
                i0 = index;
            } else if (d1 < 0 || dist < d1) {
                d1 = dist;
            }
        }
        bool distinct(float confidence) const;
    };
    static bool toShorts(const cv::Mat& descriptors, cv::Mat& out, std::vector<int>& squares);

    cv::Mat m_ref;              // CV_16S
    std::vector<int> m_refSq;   // squared norm of each reference row
    cv::Mat m_query;            // CV_16S
    cv::Mat m_tail;             // the last, partial block of query rows
    std::vector<int> m_querySq;
    std::vector<int> m_dots;    // a block of query rows against every reference row
    std::vector<Nearest> m_byQuery, m_byRef;
};

}  // namespace mm

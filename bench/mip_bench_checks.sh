# Sourced by the MIP comparison scripts (compare_mip_families.sh,
# compare_mip_ticks.sh, compare_mip_threads.sh): the instance list they
# share and the independent checks of their answers, kept in one place so
# that the scripts judge a run the same way.

# mip_family_list GEN DIR LIST: writes the instance list "family name file
# known" (known "-" when unknown) to LIST: every FAMILIES × SIZES × SEEDS
# instance of the generator GEN, written into DIR, then, with MIPLIB=1, the
# shared MIPLIB 3 models of DATA (only those named in MODELS when it is set).
# FAMILIES may name any family of "GEN list all" (the newer ones, jobsched,
# bigknap, fcnf and mtzvrp, are not in the scripts' default "GEN list"); the
# word "new" stands for those newer ones.
mip_family_list() {
    local gen="$1" dir="$2" list="$3" fam size seed f name rows cols ints bins opt fams=""
    : > "$list"
    for fam in $FAMILIES; do
        if [ "$fam" = new ]; then
            fams="$fams $("$gen" list all | tail -n +$(($("$gen" list | wc -l) + 1)) | tr '\n' ' ')"
        else
            fams="$fams $fam"
        fi
    done
    for fam in $fams; do
        for size in $SIZES; do
            for seed in $SEEDS; do
                f="$dir/$fam-$size-$seed.mps"
                "$gen" "$fam" "$size" "$seed" "$f" || return 1
                echo "$fam $fam-$size-$seed $f -" >> "$list"
            done
        done
    done
    if [ "${MIPLIB:-1}" = 1 ] && [ -f "$DATA/models.tsv" ]; then
        while IFS=$'\t' read -r name rows cols ints bins opt; do
            [ "$name" = name ] && continue
            [ -f "$DATA/$name.mps.gz" ] || continue
            if [ -n "${MODELS:-}" ] && [[ " $MODELS " != *" $name "* ]]; then continue; fi
            echo "miplib3 $name $DATA/$name.mps.gz ${opt:--}" >> "$list"
        done < "$DATA/models.tsv"
    fi
}

# mip_point_check FILE XFILE VALUE TAG: checks the point in XFILE against the
# model FILE itself (bench/highs_milp.py check: bounds, integrality, rows,
# objective) and its objective against VALUE; prints nothing when both hold,
# else the WRONG mark naming TAG.
mip_point_check() {
    local c
    c=$(/usr/bin/python3 bench/highs_milp.py check "$1" "$2" 2>&1 | head -1)
    case "$c" in
        ok*) awk -v a="${c#ok }" -v b="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b;
                                                 exit !(d > 1e-6 * (m > 1 ? m : 1)) }' && echo "WRONG:$4-objective" ;;
        *) echo "WRONG:$4-point(${c// /_})" ;;
    esac
    return 0
}

# mip_optima_agree "CLAIMS": succeeds when the claimed optimal values agree
# with each other to 1e-5 relative ("none" agrees only with "none").
mip_optima_agree() {
    echo "$1" | awk '{ for (i = 1; i <= NF; ++i) for (j = 1; j < i; ++j) {
                          if (($i == "none") != ($j == "none")) exit 1
                          if ($i == "none") continue
                          d = $i - $j; if (d < 0) d = -d; m = $i < 0 ? -$i : $i
                          if (d > 1e-5 * (m > 1 ? m : 1) + 1e-6) exit 1 } }'
}

# Sourced by the LP bench scripts. lp_model_files BUILD TMP DIR... appends
# to the array files, which holds the files named on the command line: the
# generated models of bench/gen_large_lp named by FAMILIES (at SCALE 1 and
# SEED 1 unless set), written into TMP; then, when files is still empty,
# every model listed in the models.tsv of each DIR, unpacked into TMP.
lp_model_files() {
    local build=$1 tmp=$2 fam dir name
    shift 2
    for fam in ${FAMILIES:-}; do
        "$build/bench/gen_large_lp" "$fam" "${SCALE:-1}" "${SEED:-1}" "$tmp/$fam.mps" >/dev/null
        files+=("$tmp/$fam.mps")
    done
    [ ${#files[@]} -gt 0 ] && return
    for dir in "$@"; do
        while IFS=$'\t' read -r name _; do
            [ "$name" = model ] && continue
            gzip -dc "$dir/$name.mps.gz" > "$tmp/$name.mps"
            files+=("$tmp/$name.mps")
        done < "$dir/models.tsv"
    done
}
